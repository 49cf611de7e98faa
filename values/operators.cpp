#include "values/operators.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "values/currency.h"
#include "values/day_number.h"
#include "values/direct_forms.h"
#include "values/operator_tables.h"
#include "values/operators_numeric.h"
#include "values/operators_support.h"
#include "values/value.h"

namespace marlin {
namespace {

// INTEGER, DATE and TIME sums. A TIME inside its (wide) range wraps within
// the day; the range check comes first, so a negative TIME is null. Upper
// bounds are exclusive.
FarPtr integer_like_result(ValueSpace& vs, TypeCode type, int64_t sum) {
  if (type == kInteger) return integer_arithmetic_result(vs, sum);
  const bool date = type == kDate;
  const int64_t low = date ? kFirstDayNumber : 0, high = date ? int64_t(kLastDayNumber) + 1 : kIntegerHigh;
  if (sum < low || sum >= high) return vs.null_value(type);
  if (date) return vs.new_date(int32_t(sum));
  return vs.new_time(int32_t(sum % 86400));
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

}  // namespace

FarPtr op_add(ValueSpace& vs, FarPtr left, FarPtr right) {
  FarPtr result;
  if (direct_sum<false>(vs, left, right, result)) return result;
  return add_or_subtract(vs, left, right, false);
}
FarPtr op_subtract(ValueSpace& vs, FarPtr left, FarPtr right) {
  FarPtr result;
  if (direct_sum<true>(vs, left, right, result)) return result;
  return add_or_subtract(vs, left, right, true);
}
FarPtr op_sum_general(ValueSpace& vs, FarPtr left, FarPtr right, bool subtract) {
  return add_or_subtract(vs, left, right, subtract);
}
FarPtr op_join(ValueSpace& vs, FarPtr left, FarPtr right) { return join_texts(vs, left, right, true); }

std::optional<CurrencyDigits> currency_sum_of(const CurrencyDigits& a, const CurrencyDigits& b, bool subtract) {
  return currency_sum(a, b, subtract);
}

FarPtr op_multiplicative(ValueSpace& vs, MulOp op, FarPtr left, FarPtr right) {
  FarPtr product;
  if (op == MulOp::kMultiply && direct_product(vs, left, right, product)) return product;
  return op_multiplicative_general(vs, op, left, right);
}

FarPtr op_multiplicative_general(ValueSpace& vs, MulOp op, FarPtr left, FarPtr right) {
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
