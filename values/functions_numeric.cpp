// ABS, the one-argument mathematics, ATAN2, DIM/MOD/SIGN, truncation and
// rounding, AVE/MAX/MIN and IFEQ/IFLT/IFGT.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "values/comparison.h"
#include "values/functions.h"
#include "values/operator_tables.h"
#include "values/operators_numeric.h"
#include "values/operators_support.h"
#include "values/value.h"

namespace marlin {
namespace {

// The types accepted by ABS, the one-argument mathematics and the roundings other than FLOAT;
// CURRENCY, DATE and TIME are refused there.
bool is_plain_number(TypeCode t) { return t == kInteger || t == kReal || t == kDouble; }

// A computed DOUBLE outside the operators: kept as computed when finite.
FarPtr finite_double(ValueSpace& vs, double x) {
  // Infinities and NaN both become the null DOUBLE.
  return std::isfinite(x) ? vs.new_double(x) : vs.null_value(kDouble);
}

// The answer for an argument outside a function's domain: a setting chooses between 0 and null,
// and the type is DOUBLE either way.
FarPtr domain_error(ValueSpace& vs) {
  return vs.settings().zero_on_domain_error ? vs.new_double(0.0) : vs.null_value(kDouble);
}

// Takes 64 bits so that callers can compute without overflow and leave the range check to this one
// place.
FarPtr integer_or_null(ValueSpace& vs, int64_t v) {
  return in_integer_range(v) ? vs.new_integer(int32_t(v)) : vs.null_value(kInteger);
}

}  // namespace

FarPtr fn_abs(ValueSpace& vs, FarPtr x) {
  // The operand is released before it is read. Its bytes must therefore be taken into `v` before
  // any new value is created, since that may reuse the space; the other functions here keep the
  // same order.
  release_operands(vs, {x});
  Operand v = read_operand(vs, x);
  if (!is_plain_number(v.type)) type_error();
  TypeCode result = v.type == kInteger ? kInteger : kDouble;
  if (v.null) return vs.null_value(result);
  // Widened before the absolute value is taken, because negating the lowest 32-bit integer would
  // overflow.
  if (v.type == kInteger) return integer_or_null(vs, std::llabs(int64_t(v.i)));
  return finite_double(vs, std::fabs(v.d));
}

FarPtr fn_math(ValueSpace& vs, MathFn fn, FarPtr x) {
  release_operands(vs, {x});
  Operand v = read_operand(vs, x);
  if (!is_plain_number(v.type)) type_error();
  if (v.null) return vs.null_value(kDouble);
  double a = operand_double(vs, v);
  switch (fn) {
    case MathFn::kExp: {
      double r = std::exp(a);
      // The ceiling lies below the largest double: an argument of 706 still gives a value, 707
      // gives null. This is not a domain error, so the zero setting has no effect.
      if (!std::isfinite(r) || r > 1e307) return vs.null_value(kDouble);
      return vs.double_result(r);
    }
    case MathFn::kLog:
      // Zero is outside the domain of both logarithms, whereas the square root below accepts it.
      return a > 0 ? finite_double(vs, std::log(a)) : domain_error(vs);
    case MathFn::kLog10:
      return a > 0 ? finite_double(vs, std::log10(a)) : domain_error(vs);
    case MathFn::kSqrt:
      return a >= 0 ? finite_double(vs, std::sqrt(a)) : domain_error(vs);
    case MathFn::kAcos:
      return (a >= -1 && a <= 1) ? finite_double(vs, std::acos(a)) : domain_error(vs);
    case MathFn::kAsin:
      return (a >= -1 && a <= 1) ? finite_double(vs, std::asin(a)) : domain_error(vs);
    // From here on no argument is a domain error. An overflow, such as COSH of 1000, gives null
    // whatever the zero setting says.
    case MathFn::kAtan: return finite_double(vs, std::atan(a));
    case MathFn::kCos: return finite_double(vs, std::cos(a));
    case MathFn::kSin: return finite_double(vs, std::sin(a));
    case MathFn::kTan: return finite_double(vs, std::tan(a));
    case MathFn::kCosh: return finite_double(vs, std::cosh(a));
    case MathFn::kSinh: return finite_double(vs, std::sinh(a));
    case MathFn::kTanh: return finite_double(vs, std::tanh(a));
  }
  // Reached only when `fn` holds none of the listed selectors.
  type_error();
}

FarPtr fn_atan2(ValueSpace& vs, FarPtr y, FarPtr x) {
  release_operands(vs, {x, y});
  Operand a = read_operand(vs, y);
  Operand b = read_operand(vs, x);
  // The addition table serves as the type check: only pairs whose sum would be INTEGER or DOUBLE
  // are accepted.
  TypeCode kind = add_result_type(a.type, b.type);
  if (kind != kInteger && kind != kDouble) type_error();
  if (a.null || b.null) return vs.null_value(kDouble);
  double dy = operand_double(vs, a), dx = operand_double(vs, b);
  // A zero x is treated as a division by zero, although std::atan2 itself would answer pi/2 for
  // (1, 0).
  if (dx == 0) return domain_error(vs);
  return finite_double(vs, std::atan2(dy, dx));
}

FarPtr fn_pair(ValueSpace& vs, PairFn fn, FarPtr a_ref, FarPtr b_ref) {
  release_operands(vs, {b_ref, a_ref});
  Operand a = read_operand(vs, a_ref);
  Operand b = read_operand(vs, b_ref);
  TypeCode kind = add_result_type(a.type, b.type);
  if (kind != kInteger && kind != kDouble) type_error();
  const bool zero_on_error = vs.settings().zero_on_domain_error;

  if (kind == kInteger) {
    if (a.null || b.null) return vs.null_value(kInteger);
    int64_t x = a.i, y = b.i;  // 64 bits: no payload can overflow here
    switch (fn) {
      // The positive difference: (7, 3) gives 4 and (3, 7) gives 0.
      case PairFn::kDim: return integer_or_null(vs, x - y >= 0 ? x - y : 0);
      case PairFn::kMod:
        if (y == 0) return zero_on_error ? vs.new_integer(0) : vs.null_value(kInteger);
        // The remainder takes the sign of the first argument: -7 and 3 give -1. The zero test
        // above must come first, as integer division by zero is undefined.
        return integer_or_null(vs, x % y);
      // A zero second argument counts as positive: (-5, 0) gives 5 and (5, -2) gives -5.
      case PairFn::kSign: return integer_or_null(vs, y >= 0 ? std::llabs(x) : -std::llabs(x));
    }
    type_error();
  }

  if (fn == PairFn::kSign) {
    // SIGN keeps the type of its first argument, its null included.
    TypeCode result = a.type == kInteger ? kInteger : (a.type == kReal ? kReal : kDouble);
    if (a.null || b.null) return vs.null_value(result);
    // Only the sign of the second argument matters, so its type does not affect the result's.
    bool negative = operand_double(vs, b) < 0;
    switch (result) {
      case kInteger: {
        int64_t m = std::llabs(int64_t(a.i));
        return integer_or_null(vs, negative ? -m : m);
      }
      case kReal: return vs.real_result(negative ? -std::fabs(a.f) : std::fabs(a.f));
      default: return finite_double(vs, negative ? -std::fabs(a.d) : std::fabs(a.d));
    }
  }

  if (a.null || b.null) return vs.null_value(kDouble);
  double x = operand_double(vs, a), y = operand_double(vs, b);
  if (fn == PairFn::kDim) return finite_double(vs, x - y >= 0 ? x - y : 0.0);
  // std::fmod would return NaN for a zero divisor, so the setting decides before the call.
  if (y == 0) return zero_on_error ? vs.new_double(0.0) : vs.null_value(kDouble);
  return finite_double(vs, std::fmod(x, y));
}

FarPtr fn_rounding(ValueSpace& vs, RoundingFn fn, FarPtr x) {
  release_operands(vs, {x});
  Operand v = read_operand(vs, x);
  // FLOAT converts INTEGERs only; the other selectors accept all three plain number types.
  if (fn == RoundingFn::kFloat ? v.type != kInteger : !is_plain_number(v.type)) type_error();
  bool integer_result = fn == RoundingFn::kInt || fn == RoundingFn::kNint;
  if (v.null) return vs.null_value(integer_result ? kInteger : kDouble);
  double a = operand_double(vs, v);
  std::optional<int32_t> n;
  switch (fn) {
    // Each 32-bit integer has an exact double, so no finite check is needed.
    case RoundingFn::kFloat: return vs.new_double(a);
    case RoundingFn::kAint: return finite_double(vs, std::trunc(a));
    case RoundingFn::kAnint: return finite_double(vs, round_half_away(a));
    case RoundingFn::kInt: n = truncate_to_integer(a); break;
    case RoundingFn::kNint: n = round_to_integer(a); break;
  }
  // An empty `n` means the conversion found no INTEGER for the value, and the result is null.
  return n ? vs.new_integer(*n) : vs.null_value(kInteger);
}

FarPtr fn_list(ValueSpace& vs, ListFn fn, std::span<const FarPtr> args) {
  for (size_t k = args.size(); k-- > 0;) vs.release(args[k]);
  // Must precede args.back(), which is undefined for an empty span; the release loop simply does
  // nothing then.
  if (args.empty()) type_error();

  // The result type: from the last argument towards the first through the
  // SUB table; INTEGER entries leave it, DATE and TIME entries (a date or a
  // time mixed with numbers) and refusals are type errors.
  TypeCode type = vs.type_of(args.back());
  // Starts at the last argument but one. With a single argument the loop does not run and the type
  // is that argument's own.
  for (size_t k = args.size() - 1; k-- > 0;) {
    TypeCode entry = sub_result_type(type, vs.type_of(args[k]));
    if (entry == kNoType || entry == kDate || entry == kTime) type_error();
    // Since DATE and TIME entries are refused above, a list can have type DATE or TIME only when
    // its last argument does and each entry was INTEGER.
    if (entry != kInteger) type = entry;
  }
  // Catches a single argument of an unsuitable type, which the loop has not examined.
  if (!val_is_numeric(type) && type != kDate && type != kTime) type_error();

  std::vector<Operand> values;
  values.reserve(args.size());
  for (FarPtr p : args) values.push_back(read_operand(vs, p));
  // One null makes the whole result null, in the list's type; nulls are not skipped.
  for (const Operand& v : values)
    if (v.null) return vs.null_value(type);

  if (type == kReal) return vs.new_real(values.front().f);  // a single REAL: itself

  const size_t n = values.size();
  if (type == kInteger || type == kDate || type == kTime) {
    int32_t best = values[0].i;
    if (fn == ListFn::kAve) {
      // A double holds this sum exactly: 255 payloads of 32 bits stay far below 2^53, while a
      // 32-bit sum could overflow.
      double sum = 0;
      for (const Operand& v : values) sum += v.i;
      std::optional<int32_t> avg = round_to_integer(sum / double(n));
      // The mean lies between the smallest and largest payload, so the 0 is only a fallback.
      best = avg.value_or(0);
    } else {
      for (const Operand& v : values)
        if (fn == ListFn::kMax ? v.i > best : v.i < best) best = v.i;
    }
    switch (type) {
      case kDate: return vs.new_date(best);
      case kTime: return vs.new_time(best);
      default: return vs.new_integer(best);
    }
  }

  // The result takes the list's type, not the winner's: in a DOUBLE list an INTEGER 3 that is the
  // maximum comes back as 3.0.
  double best = operand_double(vs, values[0]);
  if (fn == ListFn::kAve) {
    double sum = 0;
    for (const Operand& v : values) sum += operand_double(vs, v);
    best = sum / double(n);
  } else {
    for (const Operand& v : values) {
      double d = operand_double(vs, v);
      if (fn == ListFn::kMax ? d > best : d < best) best = d;
    }
  }
  if (type == kCurrency) {
    // Tested before the conversion to CURRENCY digits, which needs a finite amount.
    if (!std::isfinite(best)) return vs.null_value(kCurrency);
    return vs.currency_result(double_to_currency(best, vs.settings().currency_decimals));
  }
  return vs.double_result(best);
}

FarPtr fn_choice(ValueSpace& vs, ChoiceFn fn, FarPtr a_ref, FarPtr b_ref, FarPtr x, FarPtr y) {
  release_operands(vs, {y, x, b_ref, a_ref});
  Operand a = read_operand(vs, a_ref, true);
  Operand b = read_operand(vs, b_ref, true);
  TypeCode entry = sub_result_type(a.type, b.type);
  // Whatever is not compared as a number falls here, refusals of the table included, and passes
  // only if both operands are texts.
  bool textual = entry != kInteger && entry != kCurrency && entry != kDouble;
  if (textual && (!val_is_text(a.type) || !val_is_text(b.type))) type_error();

  bool take_x;
  // Nulls are settled before any comparison and alike for the three functions: two nulls choose x,
  // even for IFLT and IFGT, and a single null chooses y.
  if (a.null && b.null) {
    take_x = true;
  } else if (a.null || b.null) {
    take_x = false;
  } else {
    int sign;
    if (entry == kInteger) {
      // The 64-bit difference cannot overflow: 2000000000 less -2000000000 is 4000000000, beyond
      // 32 bits.
      int64_t d = int64_t(a.i) - int64_t(b.i);
      sign = d == 0 ? 0 : (d < 0 ? -1 : 1);
    } else if (!textual) {
      double d = operand_double(vs, a) - operand_double(vs, b);
      sign = d == 0 ? 0 : (d < 0 ? -1 : (d > 0 ? 1 : 2));  // 2: not a number, no relation holds
    } else {
      // The case setting reaches IFEQ only; IFLT and IFGT pass false whatever it says.
      bool exact = fn == ChoiceFn::kIfEq && vs.settings().case_sensitive;
      uint8_t rel = text_relation(bytes_of(a.chars), bytes_of(b.chars), exact);
      sign = rel == kRelEqual ? 0 : (rel == kRelLess ? -1 : 1);
    }
    switch (fn) {
      case ChoiceFn::kIfEq: take_x = sign == 0; break;
      case ChoiceFn::kIfLt: take_x = sign == -1; break;
      default: take_x = sign == 1; break;
    }
  }

  // The chosen Value is copied into a new temporary: its bytes are read out
  // first, since the released operands' space may now be reused.
  FarPtr chosen = take_x ? x : y;
  TypeCode t = vs.type_of(chosen);
  if (t == kCondition) return vs.condition(vs.read_condition(chosen));
  // Only the chosen argument's type is checked; the other one is released without being examined.
  if (!is_data_type(t)) type_error();
  // A constant is shared, so its own reference is returned and no temporary is made.
  if (vs.is_constant(chosen)) return chosen;
  std::span<const uint8_t> data = vs.data(chosen);
  std::vector<uint8_t> bytes(data.begin(), data.end());
  return vs.new_value(t, bytes);
}

}  // namespace marlin
