#pragma once
// What the display and parse routines read besides their operands: the
// settings, the default year of typed dates, and the pattern capture. While a
// capture is given, date and time parsing runs in pattern mode: components
// written with wildcard characters match any value, and the parsed components
// are left in the capture for the pattern comparison.
#include <array>
#include <cstdint>

#include "values/settings.h"

namespace marlin {

// Components of a date (year, month, day) or a time (hour, minute, second)
// parsed in pattern mode. `any[i]` marks a component that matches any value;
// `bc` is the era of a parsed date.
struct PatternCapture {
  std::array<int32_t, 3> value{};
  std::array<bool, 3> any{};
  bool bc = false;
  // True when at least one component matches any value; the parsed payload is
  // then the null marker and only the capture carries the pattern.
  bool has_wildcard = false;
};

struct FormContext {
  const Settings& settings;
  int32_t current_year = 1980;
  PatternCapture* pattern = nullptr;  // non-null: pattern mode
};

}  // namespace marlin
