// RDATE, RTIME and the parts of dates and times.
#include <string_view>

#include "values/day_number.h"
#include "values/functions.h"
#include "values/operators_support.h"
#include "values/settings.h"
#include "values/value.h"

namespace marlin {
namespace {

constexpr int32_t kSecondsPerDay = 86400;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// The year as the functions give it: AD years as they are, BC years negative
// (0 BC is 0), so that every date has one number.
int32_t signed_year(const CalendarDate& d) { return d.bc ? -d.year : d.year; }

bool has_four_year_letters(const std::string& picture) {
  int run = 0;
  for (char c : picture) {
    run = (c == 'Y' || c == 'y') ? run + 1 : 0;
    if (run >= 4) return true;
  }
  return false;
}

}  // namespace

FarPtr fn_rdate(ValueSpace& vs, FarPtr month, FarPtr day, FarPtr year) {
  release_operands(vs, {year, day, month});
  std::optional<int32_t> m = integer_arg(vs, month);
  std::optional<int32_t> d = integer_arg(vs, day);
  std::optional<int32_t> y = integer_arg(vs, year);
  if (!m || !d || !y) return vs.null_value(kDate);
  // The year as written: no two-digit rule; 0 and below are the years before
  // AD 1 (0 is "0 BC", -1 is 1 BC).
  if (*y > 9999 || *y < -3999 || *m < 1 || *m > 12 || *d < 1 || *d > 31) return vs.null_value(kDate);
  bool bc = *y <= 0;
  int32_t shown = bc ? -*y : *y;
  if (!date_is_valid(shown, *m, *d, bc)) return vs.null_value(kDate);
  return vs.new_date(date_encode(shown, *m, *d, bc));
}

FarPtr fn_rtime(ValueSpace& vs, FarPtr hour, FarPtr minute, FarPtr second) {
  release_operands(vs, {second, minute, hour});
  std::optional<int32_t> h = integer_arg(vs, hour);
  std::optional<int32_t> m = integer_arg(vs, minute);
  std::optional<int32_t> s = integer_arg(vs, second);
  if (!h || !m || !s) return vs.null_value(kTime);
  int64_t total = int64_t(*h) * 3600 + int64_t(*m) * 60 + *s;
  // The remainder keeps the sign of the sum; a negative one is no time of
  // day and gives the null TIME rather than a payload outside the range.
  int64_t r = total % kSecondsPerDay;
  if (r < 0) return vs.null_value(kTime);
  return vs.new_time(int32_t(r));
}

FarPtr fn_date_part(ValueSpace& vs, DatePartFn fn, FarPtr date) {
  vs.release(date);
  if (vs.type_of(date) != kDate) type_error();
  bool names = fn == DatePartFn::kWeekdayName || fn == DatePartFn::kMonthName;
  if (vs.is_null(date)) return vs.null_value(names ? kText : kInteger);
  int32_t n = vs.read_int32(date);
  CalendarDate d = date_decode(n);
  switch (fn) {
    case DatePartFn::kJdate: {
      // Day of the year within the date's own year (BC years included).
      int32_t day_of_year = n - date_encode(d.year, 1, 1, d.bc) + 1;
      return vs.new_integer((signed_year(d) - 1900) * 1000 + day_of_year);
    }
    case DatePartFn::kDay: return vs.new_integer(d.day);
    case DatePartFn::kWeekday: return vs.new_integer(int32_t(floor_mod(int64_t(n) - 1, 7)) + 1);
    case DatePartFn::kWeekdayName: return vs.new_text(day_name(int(floor_mod(n, 7))));
    case DatePartFn::kMonth: return vs.new_integer(d.month);
    case DatePartFn::kMonthName: return vs.new_text(month_name(d.month));
    case DatePartFn::kYear: {
      int32_t y = signed_year(d);
      if (!has_four_year_letters(vs.settings().date_format) && y > 1900) y -= 1900;
      return vs.new_integer(y);
    }
  }
  type_error();
}

FarPtr fn_time_part(ValueSpace& vs, TimePartFn fn, FarPtr time) {
  vs.release(time);
  if (vs.type_of(time) != kTime) type_error();
  if (vs.is_null(time)) return vs.null_value(kInteger);
  int64_t s = vs.read_int32(time);
  switch (fn) {
    case TimePartFn::kHour: return vs.new_integer(int32_t(floor_div(s, 3600)));
    case TimePartFn::kMinute: return vs.new_integer(int32_t(floor_mod(floor_div(s, 60), 60)));
    case TimePartFn::kSecond: return vs.new_integer(int32_t(floor_mod(s, 60)));
  }
  type_error();
}

}  // namespace marlin
