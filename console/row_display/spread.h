#pragma once
// The spread of a column's values: population variance and standard
// deviation, accumulated one value at a time.
//
// While every value is a whole number (a CURRENCY counted in its smallest
// unit) the count, the sum and the sum of squares are kept exactly, and the
// variance is (n * sum of squares - sum * sum) / n^2 with one rounding at the
// end: the result is the correctly rounded one, so a column of small
// integers gives exactly what the textbook formula gives. Beside it runs
// Welford's update of the mean and of the sum of squared deviations, which
// takes over once a value is not whole or the exact sums would overflow: it
// never gives a negative variance and does not lose the digits of large,
// nearly equal values the way sum of squares minus squared sum does.
#include <cstdint>
#include <optional>

namespace marlin {

class Spread {
 public:
  // `units_per_value`: how many units make 1 (100 for a CURRENCY with two
  // decimals, 1 for the others).
  explicit Spread(double units_per_value = 1.0) : scale_(units_per_value) {}

  // One non-null value: as a DOUBLE, and as a count of units when it is a
  // whole number of them.
  void add(double x, std::optional<int64_t> units);
  int64_t count() const { return n_; }
  // Population variance; 0 for a single value; nothing without values.
  std::optional<double> variance() const;
  std::optional<double> standard_deviation() const;

 private:
  double scale_;
  int64_t n_ = 0;
  bool exact_ = true;
  __int128 sum_ = 0;
  __int128 squares_ = 0;
  double mean_ = 0.0;
  double deviations_ = 0.0;  // sum of squared deviations from the running mean
};

}  // namespace marlin
