#include "values/operators.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "values/currency.h"
#include "values/day_number.h"
#include "values/operator_tables.h"
#include "values/operators_numeric.h"
#include "values/operators_support.h"
#include "values/value.h"

namespace marlin {
namespace {

// Upper bounds are exclusive: a result r is kept when low <= r < high.
struct IntRange {
  int64_t low, high;
};
IntRange range_of(TypeCode t) {
  switch (t) {
    case kDate: return {kFirstDayNumber, int64_t(kLastDayNumber) + 1};
    case kTime: return {0, kIntegerHigh};
    default: return {kIntegerLow, kIntegerHigh};
  }
}

// INTEGER, DATE and TIME sums. A TIME inside its (wide) range wraps within
// the day; the range check comes first, so a negative TIME is null.
FarPtr integer_like_result(ValueSpace& vs, TypeCode type, int64_t sum) {
  IntRange r = range_of(type);
  if (sum < r.low || sum >= r.high) {
    if (type == kInteger && vs.settings().int_overflow_to_double) return vs.new_double(double(sum));
    return vs.null_value(type);
  }
  if (type == kTime) sum %= 86400;
  int32_t v = int32_t(sum);
  switch (type) {
    case kDate: return vs.new_date(v);
    case kTime: return vs.new_time(v);
    default: return vs.new_integer(v);
  }
}

// An operand of the CURRENCY kind as digits: CURRENCY as it is, anything else
// through its double. Nothing when the amount has no digits (out of range).
std::optional<CurrencyDigits> as_currency(const ValueSpace& vs, const Operand& op) {
  if (op.type == kCurrency) return op.c;
  return double_to_currency(operand_double(vs, op), vs.settings().currency_decimals);
}

// Digit-wise sum with carries, exact in 64 bits: the amount is N = sum of the
// words times powers of 10^4, and a result of 10^16 or more (a carry out of
// the fourth digit) is the null CURRENCY.
std::optional<CurrencyDigits> currency_sum(const CurrencyDigits& a, const CurrencyDigits& b, bool subtract) {
  int64_t na = currency_scaled(a);
  int64_t nb = currency_scaled(b);
  return currency_from_scaled(subtract ? na - nb : na + nb);
}

// Joining texts: both operands TEXT or NOTE; `blank` puts one blank between
// them (&). A null text counts as empty, and so does a right text of blanks
// only; the result never exceeds the text limit.
FarPtr join_texts(ValueSpace& vs, FarPtr left, FarPtr right, bool blank) {
  release_operands(vs, {right, left});
  Operand l = read_operand(vs, left, true);
  Operand r = read_operand(vs, right, true);
  if (!val_is_text(l.type) || !val_is_text(r.type)) type_error();
  if (l.null) l.chars.clear();
  if (r.null || r.chars.find_first_not_of(' ') == std::string::npos) r.chars.clear();
  if (l.chars.empty() && r.chars.empty()) return vs.null_text();
  std::string out = std::move(l.chars);
  if (out.size() < kMaxTextLength) {
    size_t room = kMaxTextLength - out.size() - (blank ? 1 : 0);
    if (blank) out.push_back(' ');
    out.append(r.chars, 0, std::min(room, r.chars.size()));
  }
  return vs.new_text(out);
}

// The general sum or difference.
[[gnu::noinline]] FarPtr add_or_subtract(ValueSpace& vs, FarPtr left, FarPtr right, bool subtract) {
  TypeCode lt = vs.type_of(left), rt = vs.type_of(right);
  TypeCode result = subtract ? sub_result_type(lt, rt) : add_result_type(lt, rt);
  if (result == kText) return join_texts(vs, left, right, false);
  if (result == kNoType || result == kReal || result == kNote) {
    release_operands(vs, {right, left});
    type_error();
  }
  release_operands(vs, {right, left});
  Operand l = read_operand(vs, left);
  Operand r = read_operand(vs, right);
  if (l.null || r.null) return vs.null_value(result);

  switch (result) {
    case kInteger:
    case kDate:
    case kTime: {
      int64_t sum = subtract ? int64_t(l.i) - r.i : int64_t(l.i) + r.i;
      return integer_like_result(vs, result, sum);
    }
    case kCurrency: {
      auto a = as_currency(vs, l);
      auto b = as_currency(vs, r);
      if (!a || !b) return vs.null_value(kCurrency);
      return vs.currency_result(currency_sum(*a, *b, subtract));
    }
    default: {  // DOUBLE
      double a = operand_double(vs, l), b = operand_double(vs, r);
      return vs.double_result(subtract ? a - b : a + b);
    }
  }
}

// INTEGER and CURRENCY sums and differences stay in their type; the direct
// form below relies on that.
static_assert(add_result_type(kInteger, kInteger) == kInteger && sub_result_type(kInteger, kInteger) == kInteger);
static_assert(add_result_type(kCurrency, kCurrency) == kCurrency && sub_result_type(kCurrency, kCurrency) == kCurrency);

// The sum or difference of the common type pairs, two INTEGERs or two
// CURRENCY amounts, read straight from their payloads; every other pair, and
// an operand too near the end of memory, goes the general way. The steps are
// the general path's: the operands released (the top one first), a null
// operand the null of the type, the range test, then a new temporary.
template <bool kSubtract>
FarPtr sum_or_difference(ValueSpace& vs, FarPtr left, FarPtr right) {
  TypeCode lt, rt;
  const uint8_t *lp, *rp;
  if (vs.fixed_operand(left, lt, lp) && vs.fixed_operand(right, rt, rp)) {
    if (lt == kInteger && rt == kInteger) {
      const uint32_t lbits = le32(lp), rbits = le32(rp);
      vs.release(right);
      vs.release(left);
      if (lbits == kNullMarker || rbits == kNullMarker) return vs.null_value(kInteger);
      const int64_t l = int32_t(lbits), r = int32_t(rbits);
      const int64_t sum = kSubtract ? l - r : l + r;
      if (in_integer_range(sum)) return vs.new_integer(int32_t(sum));
      return integer_like_result(vs, kInteger, sum);
    }
    if (lt == kCurrency && rt == kCurrency) {
      const uint64_t lwords = le64(lp), rwords = le64(rp);
      vs.release(right);
      vs.release(left);
      if (uint32_t(lwords) == kNullMarker || uint32_t(rwords) == kNullMarker) return vs.null_value(kCurrency);
      const int64_t l = currency_scaled(currency_of_words(lwords)), r = currency_scaled(currency_of_words(rwords));
      const int64_t sum = kSubtract ? l - r : l + r;
      if (sum <= -kCurrencyLimit || sum >= kCurrencyLimit) return vs.null_value(kCurrency);
      return vs.new_currency(currency_digits_in_range(sum));
    }
  }
  return add_or_subtract(vs, left, right, kSubtract);
}

}  // namespace

FarPtr op_add(ValueSpace& vs, FarPtr left, FarPtr right) { return sum_or_difference<false>(vs, left, right); }
FarPtr op_subtract(ValueSpace& vs, FarPtr left, FarPtr right) { return sum_or_difference<true>(vs, left, right); }
FarPtr op_sum_general(ValueSpace& vs, FarPtr left, FarPtr right, bool subtract) {
  return add_or_subtract(vs, left, right, subtract);
}
FarPtr op_join(ValueSpace& vs, FarPtr left, FarPtr right) { return join_texts(vs, left, right, true); }

std::optional<CurrencyDigits> currency_sum_of(const CurrencyDigits& a, const CurrencyDigits& b, bool subtract) {
  return currency_sum(a, b, subtract);
}

bool currency_operands_sum(bool subtract) {
  return (subtract ? sub_result_type(kCurrency, kCurrency) : add_result_type(kCurrency, kCurrency)) == kCurrency;
}

FarPtr op_multiplicative(ValueSpace& vs, MulOp op, FarPtr left, FarPtr right) {
  release_operands(vs, {right, left});
  Operand l = read_operand(vs, left);
  Operand r = read_operand(vs, right);
  TypeCode kind = add_result_type(l.type, r.type);
  if (kind != kInteger && kind != kCurrency && kind != kDouble) type_error();
  if (kind == kCurrency && op == MulOp::kPower) type_error();

  if (kind == kInteger && op == MulOp::kMultiply) {
    if (l.null || r.null) return vs.null_value(kInteger);
    // Both factors are 32-bit, so the product is exact in 64 bits.
    int64_t product = int64_t(l.i) * r.i;
    if (std::llabs(product) < kIntegerHigh) return vs.new_integer(int32_t(product));
    return vs.double_result(double(product));
  }

  if (kind == kCurrency) {
    // CURRENCY / CURRENCY is a plain ratio; its null is the DOUBLE one.
    bool ratio = op == MulOp::kDivide && r.type == kCurrency;
    TypeCode result = ratio ? kDouble : kCurrency;
    if (l.null || r.null) return vs.null_value(result);
    double a = operand_double(vs, l), b = operand_double(vs, r);
    double amount;
    switch (op) {
      case MulOp::kMultiply: amount = a * b; break;
      case MulOp::kPercent: amount = a * b / 100; break;
      default:
        if (b == 0) return vs.null_value(result);
        amount = a / b;
        break;
    }
    if (ratio) return vs.double_result(amount);
    if (val_fix_double(amount)) return vs.null_value(kCurrency);
    return vs.currency_result(double_to_currency(amount, vs.settings().currency_decimals));
  }

  // INTEGER and DOUBLE kinds give DOUBLE results.
  if (l.null || r.null) return vs.null_value(kDouble);
  double a = operand_double(vs, l), b = operand_double(vs, r);
  switch (op) {
    case MulOp::kMultiply: return vs.double_result(a * b);
    case MulOp::kPercent: return vs.double_result(a * b / 100);
    case MulOp::kDivide:
      if (b == 0) return vs.null_value(kDouble);
      return vs.double_result(a / b);
    case MulOp::kPower: {
      // Powers keep their lowest bit (no val_fix_double), but a result that
      // is not finite is null like every other.
      std::optional<double> p = value_power(a, b);
      return p ? vs.new_double(*p) : vs.null_value(kDouble);
    }
  }
  return vs.null_value(kDouble);
}

FarPtr op_negate(ValueSpace& vs, FarPtr operand) {
  release_operands(vs, {operand});
  Operand v = read_operand(vs, operand);
  switch (v.type) {
    case kInteger:
      if (v.null) return vs.null_value(kInteger);
      // A damaged payload outside the range must not overflow on negation.
      if (!in_integer_range(-int64_t(v.i))) return vs.null_value(kInteger);
      return vs.new_integer(int32_t(-int64_t(v.i)));
    case kReal:
      if (v.null) return vs.null_value(kReal);
      return vs.real_result(-v.f);
    case kCurrency: {
      if (v.null) return vs.null_value(kCurrency);
      CurrencyDigits d = v.c;
      for (int16_t& w : d.w) w = int16_t(-int32_t(w));
      return vs.new_currency(d);
    }
    case kDouble:
      if (v.null || !std::isfinite(v.d)) return vs.null_value(kDouble);
      return vs.new_double(-v.d);
    default:
      type_error();
  }
}

}  // namespace marlin
