#pragma once
// Numeric building blocks shared by the operators and the built-in functions:
// the INTEGER range, rounding halves away from zero, the power operator, and
// checked conversion of doubles to 32-bit integers.
#include <cstdint>
#include <optional>

namespace marlin {

// INTEGER results must lie in [kIntegerLow, kIntegerHigh).
inline constexpr int64_t kIntegerLow = -999'999'999;
inline constexpr int64_t kIntegerHigh = 1'000'000'000;
inline constexpr bool in_integer_range(int64_t v) { return v >= kIntegerLow && v < kIntegerHigh; }

// Nearest integer, halves away from zero: 2.5 -> 3, -2.5 -> -3, -0.7 -> -1.
// Non-finite input comes back unchanged.
double round_half_away(double x);

// x truncated toward zero as an INTEGER, or nothing when its magnitude
// reaches 1,000,000,000 (or it is not finite).
std::optional<int32_t> truncate_to_integer(double x);
// x rounded halves away from zero, with the same range rule.
std::optional<int32_t> round_to_integer(double x);

// a ^ b. Nothing for 0 ^ b with b <= 0, for a negative base with a
// fractional exponent, and for a result the double range cannot hold.
std::optional<double> value_power(double a, double b);

// A double result of arithmetic, or nothing when it is not finite: every
// infinity and NaN that arithmetic produces is a null.
inline std::optional<double> finite_or_null(double x) {
  if (x - x != 0.0) return std::nullopt;  // true for infinities and NaNs
  return x;
}

}  // namespace marlin
