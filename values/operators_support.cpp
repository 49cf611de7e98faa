/*
 * Copies operands out of the value space into host structs and supplies the conversions to float
 * and double that arithmetic and comparisons share.
 */
#include "values/operators_support.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace marlin {

float narrow_to_float(double x) {
  if (std::isnan(x)) return NAN;
  // Range tests come before the cast, since casting a double outside the float range is undefined
  // in C++.
  if (x > FLT_MAX) return INFINITY;
  if (x < -FLT_MAX) return -INFINITY;
  return float(x);
}

double clear_low_bit(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= ~uint64_t(1);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

Operand read_operand(const ValueSpace& vs, FarPtr ref, bool texts) {
  Operand op;
  op.ref = ref;
  op.type = vs.type_of(ref);
  op.null = vs.is_null(ref);
  switch (op.type) {
    case kInteger:
    case kDate:
    case kTime:
      op.i = vs.read_int32(ref);
      break;
    case kReal:
      op.f = vs.read_real(ref);
      // REAL also fills d, so operand_double can treat it like DOUBLE; for INTEGER and CURRENCY d
      // stays 0.
      op.d = op.f;
      break;
    case kCurrency:
      op.c = vs.read_currency(ref);
      break;
    case kDouble:
      op.d = vs.read_double(ref);
      break;
    case kText:
    case kNote:
      if (texts) op.chars = vs.text_string(ref);
      break;
    default:
      break;
  }
  return op;
}

double operand_double(const ValueSpace& vs, const Operand& op) {
  switch (op.type) {
    case kInteger: return op.i;
    case kReal:
    case kDouble: return op.d;
    // An amount without a double value counts as 0.0.
    case kCurrency: return currency_to_double(op.c, vs.settings().currency_decimals).value_or(0.0);
    default: return 0.0;
  }
}

}  // namespace marlin
