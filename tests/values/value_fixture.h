#pragma once
// A fresh value space over its own address space, with a fixed clock and the
// default settings, for the value tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/address_space.h"
#include "platform/clock.h"
#include "values/settings.h"
#include "values/value.h"

namespace marlin::testing {

inline platform::DosDateTime fixed_date(uint16_t year) {
  platform::DosDateTime t;
  t.date.year = year;
  t.date.month = 6;
  t.date.day = 15;
  return t;
}

class ValueTest : public ::testing::Test {
 protected:
  ValueTest() : clock_(make_clock()), values_(mem_, settings_, clock_) { EXPECT_TRUE(values_.arena().allocate(4000)); }

  static platform::ManualClock make_clock() {
    platform::ManualClock c;
    c.set(fixed_date(1990));
    return c;
  }

  static std::span<const uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }

  AddressSpace mem_;
  Settings settings_;
  platform::ManualClock clock_;
  ValueSpace values_;
};

}  // namespace marlin::testing
