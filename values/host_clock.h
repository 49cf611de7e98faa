#pragma once
// The date and time of the host, as the runtime sees it. The runtime fills in
// an implementation over the platform clock; tests give a fixed one, so that
// the default year of typed dates and the date and time globals are
// reproducible.
#include <cstdint>

namespace marlin {

struct HostDateTime {
  int32_t year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual HostDateTime now() const = 0;
};

class FixedClock final : public HostClock {
 public:
  explicit FixedClock(HostDateTime t) : t_(t) {}
  HostDateTime now() const override { return t_; }
  void set(HostDateTime t) { t_ = t; }

 private:
  HostDateTime t_;
};

}  // namespace marlin
