/*
 * Folds a column's values one row at a time into a count, a 64-bit whole sum, a double sum or a
 * kept extreme, then turns that state into a typed value. add picks the accumulator by function
 * and type; result and sum only read it, so either may be called at any point without disturbing
 * the run. reset must come between groups. Values that cannot be represented leave through
 * null_of, which gives the null marker in place of a number.
 */
#include "console/row_display/aggregates.h"

#include <cmath>
#include <cstring>

#include "base/little_endian.h"
#include "console/row_display/list_columns.h"
#include "engine/compare_slots.h"
#include "values/currency.h"
#include "values/value.h"

namespace marlin {

namespace {

// Largest magnitude an INTEGER sum may have, inclusive: 999,999,999 is still a value,
// 1,000,000,000 becomes null.
constexpr int64_t kIntegerLimit = 999'999'999;

HeldValue int32_value(TypeCode t, int32_t v) {
  HeldValue h{t, std::vector<uint8_t>(4)};
  put_le32(h.data.data(), uint32_t(v));
  return h;
}

template <class T>
HeldValue bytes_value(TypeCode t, T v) {
  HeldValue h{t, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(h.data.data(), &v, sizeof(T));
  return h;
}

// Rounds n / d half away from zero (d > 0).
int64_t divide_rounded(int64_t n, int64_t d) {
  int64_t q = n / d, r = n % d;
  // Division truncates toward zero, so the remainder carries the sign of n and decides the extra
  // step: 7 / 2 gives q 3, r 1 and ends at 4; -7 / 2 gives -3, -1 and ends at -4. The sign is
  // taken from n because q may be 0, as for -1 / 2.
  if (2 * (r < 0 ? -r : r) >= d) q += (n < 0 ? -1 : 1);
  return q;
}

}  // namespace

// Function and type stay, so the same object serves the next group.
void Aggregate::reset() {
  count_ = 0;
  overflow_ = false;
  whole_ = 0;
  real_ = 0.0;
  kept_.clear();
  has_kept_ = false;
}

void Aggregate::add(std::span<const uint8_t> data) {
  const bool null = data_is_null(data);
  if (function_ == kFunctionCount) {
    if (!null || type_ == kNote) ++count_;
    return;
  }
  // From here on count_ holds only non-null values, which makes it the divisor for AVERAGE and the
  // test for an empty SUM.
  if (null) return;
  ++count_;
  switch (function_) {
    case kFunctionMinimum:
    case kFunctionMaximum: {
      // The first value is taken without a comparison, as there is nothing in kept_ to compare
      // with yet.
      if (!has_kept_) {
        kept_.assign(data.begin(), data.end());
        has_kept_ = true;
        return;
      }
      int order;
      if (type_ == kText) {
        // Texts of different lengths compare over the longer, blank-padded.
        std::vector<uint8_t> a(kept_), b(data.begin(), data.end());
        size_t n = std::max(a.size(), b.size());
        a.resize(n, ' ');
        b.resize(n, ' ');
        order = compare_slots(int16_t(type_), b, a);
      } else {
        order = compare_slots(int16_t(type_), data, kept_);
      }
      // The new value is the first operand above, so kFirstLess means it is below the kept one.
      // Equal values leave the earlier one in place.
      const bool take = function_ == kFunctionMinimum ? order == kFirstLess : order == kFirstGreater;
      if (take) kept_.assign(data.begin(), data.end());
      return;
    }
    case kFunctionAverage:
    case kFunctionSum:
    case kFunctionTotal:
      break;
    default:
      return;
  }
  switch (type_) {
    case kInteger:
    case kDate:
    case kTime:
      if (data.size() >= 4) whole_ += le32s(data.data());
      break;
    case kCurrency:
      if (data.size() >= 8) {
        whole_ += currency_scaled(read_currency(data.first(8)));
        // The flag stays set until reset: later values of the opposite sign may bring the sum back
        // into range, but the result remains null.
        if (whole_ >= kCurrencyLimit || whole_ <= -kCurrencyLimit) overflow_ = true;
      }
      break;
    case kReal:
      if (data.size() >= 4) {
        float f;
        std::memcpy(&f, data.data(), 4);
        real_ += f;
      }
      break;
    case kDouble:
      if (data.size() >= 8) {
        double d;
        std::memcpy(&d, data.data(), 8);
        real_ += d;
      }
      break;
    default:
      break;
  }
}

HeldValue Aggregate::null_of(TypeCode t) const {
  HeldValue h{t, {}};
  // The data must have the payload size of the type, 8 bytes or 4, before the marker is written
  // into it.
  size_t n = (t == kCurrency || t == kDouble) ? 8 : 4;
  h.data.assign(n, 0);
  write_null_marker(h.data);
  return h;
}

HeldValue Aggregate::currency_value(int64_t scaled) const {
  auto d = currency_from_scaled(scaled);
  if (!d) return null_of(kCurrency);
  HeldValue h{kCurrency, std::vector<uint8_t>(8)};
  write_currency(h.data, *d);
  return h;
}

HeldValue Aggregate::real_value(double x) const {
  float f = float(x);
  // The sum runs in double and is narrowed only here, where a value too large for a float turns
  // infinite and so becomes null.
  return std::isfinite(f) ? bytes_value(kReal, f) : null_of(kReal);
}

HeldValue Aggregate::double_value(double x) const {
  return val_fix_double(x) ? null_of(kDouble) : bytes_value(kDouble, x);
}

HeldValue Aggregate::sum() const {
  if (overflow_) return null_of(type_);
  switch (type_) {
    case kInteger:
      if (whole_ > kIntegerLimit || whole_ < -kIntegerLimit) return null_of(type_);
      return int32_value(type_, int32_t(whole_));
    case kCurrency: return currency_value(whole_);
    case kReal: return real_value(real_);
    case kDouble: return double_value(real_);
    default:
      // An expression column has no type until its first value; its null is then given as an
      // INTEGER.
      return null_of(type_ == kNoType ? kInteger : type_);
  }
}

HeldValue Aggregate::result() const {
  switch (function_) {
    case kFunctionCount:
      return int32_value(kInteger, count_);
    case kFunctionMinimum:
    case kFunctionMaximum:
      if (!has_kept_) return null_of(type_ == kText || type_ == kNote ? kText : type_);
      return HeldValue{type_, kept_};
    case kFunctionSum:
    case kFunctionTotal:
      if (count_ == 0) return null_of(type_);
      return sum();
    case kFunctionAverage: {
      if (count_ == 0 || overflow_) return null_of(type_);
      switch (type_) {
        case kInteger:
        case kDate:
        case kTime:
          // The mean of 32-bit values lies between the smallest and largest of them, so the
          // narrowing cannot lose anything.
          return int32_value(type_, int32_t(divide_rounded(whole_, count_)));
        case kCurrency: return currency_value(divide_rounded(whole_, count_));
        case kReal: return real_value(real_ / count_);
        case kDouble: return double_value(real_ / count_);
        default:
          return null_of(type_);
      }
    }
    default:
      return null_of(type_);
  }
}

}  // namespace marlin
