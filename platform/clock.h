#pragma once
// The clock: the DOS date and time (local time of the host) and a monotonic
// millisecond count for pacing (screen refresh, keyboard polls, lock waits).
#include <cstdint>

namespace marlin::platform {

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1;    // 1..12
  uint8_t day = 1;      // 1..31
  uint8_t weekday = 2;  // 0 = Sunday
};

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

struct DosDateTime {
  DosDate date;
  DosTime time;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Date and time read together, so that they never straddle midnight.
  virtual DosDateTime now() const = 0;
  virtual uint64_t monotonic_ms() const = 0;

  DosDate date() const { return now().date; }
  DosTime time() const { return now().time; }
};

class SystemClock final : public Clock {
 public:
  DosDateTime now() const override;
  uint64_t monotonic_ms() const override;
};

// A clock that shows what it is told; time moves only when advanced.
class ManualClock final : public Clock {
 public:
  DosDateTime now() const override { return now_; }
  uint64_t monotonic_ms() const override { return ms_; }
  void set(DosDateTime t) { now_ = t; }
  void advance_ms(uint64_t ms) { ms_ += ms; }

 private:
  DosDateTime now_{};
  uint64_t ms_ = 0;
};

}  // namespace marlin::platform
