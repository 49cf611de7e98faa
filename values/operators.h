#pragma once
// The arithmetic and text-joining operators. Each service takes its operand
// references (the left operand is the one pushed first), releases them, and
// returns the reference of a new temporary or of a shared constant (a null).
// An operand type the operator does not accept is the type error: pending
// ErrorCode 2179, evaluation abandoned (AbortEvaluation). Type checks come
// before null checks; a null operand gives the null of the result type.
#include <cstdint>
#include <optional>

#include "base/address_space.h"
#include "values/currency.h"

namespace marlin {

class ValueSpace;

// Selectors of the multiplicative service (MUL, DIV, POW, PCT).
enum class MulOp : uint8_t { kMultiply = 0, kDivide = 1, kPower = 2, kPercent = 3 };

// left + right by the ADD table: INTEGER, DATE and TIME sums with their range
// checks, CURRENCY digit sums, DOUBLE sums, and text joining without a blank.
FarPtr op_add(ValueSpace& vs, FarPtr left, FarPtr right);
// left - right by the SUB table.
FarPtr op_subtract(ValueSpace& vs, FarPtr left, FarPtr right);
// Both through their general path only, which they take for every type pair
// without a direct form (two INTEGERs and two CURRENCY amounts have one); it
// gives every pair the same result, which the tests hold the direct forms to.
FarPtr op_sum_general(ValueSpace& vs, FarPtr left, FarPtr right, bool subtract);
// * / ^ % (left * right / 100), the kind chosen by the ADD table.
FarPtr op_multiplicative(ValueSpace& vs, MulOp op, FarPtr left, FarPtr right);
// The same through its general path only (two INTEGERs multiplied have a
// direct form), for the tests as op_sum_general.
FarPtr op_multiplicative_general(ValueSpace& vs, MulOp op, FarPtr left, FarPtr right);
// left & right: the texts joined with one blank between them.
FarPtr op_join(ValueSpace& vs, FarPtr left, FarPtr right);
// Unary minus: INTEGER, REAL, CURRENCY and DOUBLE keep their type.
FarPtr op_negate(ValueSpace& vs, FarPtr operand);
// The digits of the sum (or difference) of two CURRENCY amounts that are
// not null, as op_add and op_subtract make them; nothing when the sum is
// the null CURRENCY (10^16 or more).
std::optional<CurrencyDigits> currency_sum_of(const CurrencyDigits& a, const CurrencyDigits& b, bool subtract);

}  // namespace marlin
