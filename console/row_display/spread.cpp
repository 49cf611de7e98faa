#include "console/row_display/spread.h"

#include <cmath>

namespace marlin {

namespace {

// Beyond this a whole value is not kept exactly: its square and the sums of
// a few billion of them stay far inside 128 bits.
constexpr int64_t kExactLimit = int64_t(1) << 50;

}  // namespace

void Spread::add(double x, std::optional<int64_t> units) {
  ++n_;
  const double delta = x - mean_;
  mean_ += delta / double(n_);
  deviations_ += delta * (x - mean_);
  if (!exact_) return;
  if (!units || *units > kExactLimit || *units < -kExactLimit) {
    exact_ = false;
    return;
  }
  const __int128 u = *units;
  __int128 square = u * u, squares = 0;
  if (__builtin_add_overflow(squares_, square, &squares)) {
    exact_ = false;
    return;
  }
  squares_ = squares;
  sum_ += u;
}

std::optional<double> Spread::variance() const {
  if (n_ == 0) return std::nullopt;
  if (n_ == 1) return 0.0;
  if (exact_) {
    __int128 scaled = 0, squared_sum = 0, numerator = 0;
    if (!__builtin_mul_overflow(__int128(n_), squares_, &scaled) &&
        !__builtin_mul_overflow(sum_, sum_, &squared_sum) &&
        !__builtin_sub_overflow(scaled, squared_sum, &numerator)) {
      const double divisor = double(n_) * double(n_) * scale_ * scale_;
      return std::fabs(double(numerator) / divisor);
    }
  }
  return std::fabs(deviations_ / double(n_));
}

std::optional<double> Spread::standard_deviation() const {
  std::optional<double> v = variance();
  if (!v) return std::nullopt;
  return std::sqrt(*v);
}

}  // namespace marlin
