/*
 * Rounding, powers and checked narrowing of doubles to INTEGER; round_to_integer rounds first, so
 * 999,999,999.5 becomes 1,000,000,000 and is then refused by truncate_to_integer.
 */
#include "values/operators_numeric.h"

#include <cmath>

namespace marlin {

double round_half_away(double x) {
  double whole;
  // modf gives the fraction the sign of x: -2.5 splits into -2 and -0.5, giving -3.
  double fraction = std::modf(x, &whole);
  if (x >= 0 && fraction >= 0.5) return whole + 1;
  if (x < 0 && fraction <= -0.5) return whole - 1;
  return whole;
}

std::optional<int32_t> truncate_to_integer(double x) {
  // Must precede the cast, which is undefined for values outside int32_t.
  if (!std::isfinite(x) || std::fabs(x) >= double(kIntegerHigh)) return std::nullopt;
  return int32_t(std::trunc(x));
}

std::optional<int32_t> round_to_integer(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  return truncate_to_integer(round_half_away(x));
}

std::optional<double> value_power(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  if (a == 0 && b <= 0) return std::nullopt;
  if (a < 0 && std::trunc(b) != b) return std::nullopt;
  double r = std::pow(a, b);
  return finite_or_null(r);
}

}  // namespace marlin
