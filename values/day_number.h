#pragma once
// DATE payloads are day numbers counted from 1 January 3999 BC (day 1). The
// internal year A is the AD year, or minus the BC year; Y = A + 4000 and the
// day number of a date is 365(Y-1) + (Y-1)/4 - (Y-1)/100 + (Y-1)/400 + day of
// year. Between 31 December 1 BC and 1 January 1 AD lies a whole year A = 0,
// shown as "0 BC". The week day is the day number mod 7 (0 = Sunday).
#include <cstdint>
#include <string_view>

namespace marlin {

inline constexpr int32_t kFirstDayNumber = 1;          // 1 January 3999 BC
inline constexpr int32_t kLastDayNumber = 5'113'029;   // 31 December 9999

struct CalendarDate {
  int32_t year = 1;   // displayed year: AD year, or BC year without sign
  int month = 1;      // 1..12
  int day = 1;        // 1..31
  bool bc = false;
  int weekday = 0;    // 0 Sunday .. 6 Saturday
};

// Leap rule on the displayed year (BC and AD alike).
constexpr bool is_leap_year(int32_t displayed_year) {
  return (displayed_year % 4 == 0 && displayed_year % 100 != 0) || displayed_year % 400 == 0;
}
int month_length(int32_t displayed_year, int month);

// "January" .. "December" for 1..12, "Sunday" .. "Saturday" for the week days
// 0..6; the empty name outside those ranges.
std::string_view month_name(int month);
std::string_view day_name(int weekday);

// True when the date exists: month 1..12, day 1..month length, AD years
// 1..9999 and BC years 0..3999.
bool date_is_valid(int32_t displayed_year, int month, int day, bool bc);

// The day number of a date. The caller validates first (date_is_valid).
int32_t date_encode(int32_t displayed_year, int month, int day, bool bc);

// The exact inverse of date_encode for day numbers 1..kLastDayNumber; other
// numbers are clamped into that range first (they never come from a valid
// DATE, but a damaged row or an INTEGER copied into a DATE slot may hold one).
CalendarDate date_decode(int32_t day_number);

}  // namespace marlin
