#include "values/day_number.h"

#include <algorithm>

namespace marlin {
namespace {

constexpr int kMonthDays[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Day number of 1 January of internal year Y (Y = A + 4000 >= 1).
int64_t year_start(int64_t y) {
  int64_t a = y - 1;
  return 365 * a + a / 4 - a / 100 + a / 400 + 1;
}

constexpr std::string_view kMonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                             "July", "August",  "September", "October", "November", "December"};
constexpr std::string_view kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

std::string_view month_name(int month) { return (month >= 1 && month <= 12) ? kMonthNames[month] : std::string_view{}; }
std::string_view day_name(int weekday) { return (weekday >= 0 && weekday <= 6) ? kDayNames[weekday] : std::string_view{}; }

int month_length(int32_t displayed_year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[is_leap_year(displayed_year) ? 1 : 0][month];
}

bool date_is_valid(int32_t displayed_year, int month, int day, bool bc) {
  if (month < 1 || month > 12 || day < 1) return false;
  if (bc ? (displayed_year < 0 || displayed_year > 3999) : (displayed_year < 1 || displayed_year > 9999)) return false;
  return day <= month_length(displayed_year, month);
}

int32_t date_encode(int32_t displayed_year, int month, int day, bool bc) {
  int64_t y = (bc ? -int64_t(displayed_year) : int64_t(displayed_year)) + 4000;
  int64_t n = year_start(y) - 1;
  int leap = is_leap_year(displayed_year) ? 1 : 0;
  for (int m = 1; m < month && m <= 12; ++m) n += kMonthDays[leap][m];
  return int32_t(n + day);
}

CalendarDate date_decode(int32_t day_number) {
  // Out-of-range numbers never come from a valid DATE; they are shown as the
  // nearest valid date rather than as a calendar the rest of the system does
  // not know.
  int64_t n = std::clamp<int64_t>(day_number, kFirstDayNumber, kLastDayNumber);
  // Estimate the year from the mean year length, then correct by one either way.
  int64_t y = (n * 400) / 146097 + 1;
  while (y > 1 && year_start(y) > n) --y;
  while (year_start(y + 1) <= n) ++y;
  int32_t day_of_year = int32_t(n - year_start(y));  // 0-based
  int64_t a = y - 4000;
  CalendarDate d;
  d.bc = a < 1;
  d.year = int32_t(d.bc ? -a : a);
  int leap = is_leap_year(d.year) ? 1 : 0;
  int month = 1;
  while (month < 12 && day_of_year >= kMonthDays[leap][month]) day_of_year -= kMonthDays[leap][month++];
  d.month = month;
  d.day = day_of_year + 1;
  d.weekday = int(n % 7);
  return d;
}

}  // namespace marlin
