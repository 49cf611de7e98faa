#pragma once
// The direct forms of the operators and functions that real code runs most,
// for their common operand types: two INTEGERs or two CURRENCY amounts added
// or subtracted, two INTEGERs multiplied, a piece of a TEXT taken by two
// INTEGERs (SGET). Each reads its operands in place and makes its result as
// the general path does, step for step: the operands released (the top one
// first), a null operand the null of the result, the range test, then the new
// temporary. Inline, so that the opcode handlers run them without a call.
//
// Each returns false, having done nothing, for any other operand types and
// for an operand too near the end of memory; the caller then takes the
// general path, which decides every case (and faults where it must).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "values/currency.h"
#include "values/operator_tables.h"
#include "values/operators_numeric.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {

// The type pairs the direct sums stand for keep their type.
static_assert(add_result_type(kInteger, kInteger) == kInteger && sub_result_type(kInteger, kInteger) == kInteger);
static_assert(add_result_type(kCurrency, kCurrency) == kCurrency && sub_result_type(kCurrency, kCurrency) == kCurrency);

// An INTEGER result of arithmetic: out of range it is the null INTEGER, or a
// DOUBLE when the settings ask for one.
inline FarPtr integer_arithmetic_result(ValueSpace& vs, int64_t v) {
  if (in_integer_range(v)) return vs.new_integer(int32_t(v));
  if (vs.settings().int_overflow_to_double) return vs.new_double(double(v));
  return vs.null_value(kInteger);
}

// left + right, or left - right.
template <bool kSubtract>
[[gnu::always_inline]] inline bool direct_sum(ValueSpace& vs, FarPtr left, FarPtr right, FarPtr& result) {
  TypeCode lt, rt;
  const uint8_t *lp, *rp;
  if (!vs.fixed_operand(left, lt, lp) || !vs.fixed_operand(right, rt, rp)) return false;
  if (lt == kInteger && rt == kInteger) {
    const uint32_t lbits = le32(lp), rbits = le32(rp);
    vs.release(right);
    vs.release(left);
    if (lbits == kNullMarker || rbits == kNullMarker) {
      result = vs.null_value(kInteger);
    } else {
      const int64_t l = int32_t(lbits), r = int32_t(rbits);
      result = integer_arithmetic_result(vs, kSubtract ? l - r : l + r);
    }
    return true;
  }
  if (lt == kCurrency && rt == kCurrency) {
    const uint64_t lwords = le64(lp), rwords = le64(rp);
    vs.release(right);
    vs.release(left);
    if (uint32_t(lwords) == kNullMarker || uint32_t(rwords) == kNullMarker) {
      result = vs.null_value(kCurrency);
      return true;
    }
    // The digit words' sum with carries, exact in 64 bits; 10^16 or more
    // (a carry out of the fourth word) is the null.
    const int64_t l = currency_scaled(currency_of_words(lwords)), r = currency_scaled(currency_of_words(rwords));
    const int64_t sum = kSubtract ? l - r : l + r;
    if (sum <= -kCurrencyLimit || sum >= kCurrencyLimit) {
      result = vs.null_value(kCurrency);
    } else {
      result = vs.new_currency(currency_digits_in_range(sum));
    }
    return true;
  }
  return false;
}

// left * right for two INTEGERs: the product is exact in 64 bits; one beyond
// the INTEGER range is a DOUBLE.
[[gnu::always_inline]] inline bool direct_product(ValueSpace& vs, FarPtr left, FarPtr right, FarPtr& result) {
  uint32_t lbits, rbits;
  if (!vs.integer_bits(left, lbits) || !vs.integer_bits(right, rbits)) return false;
  vs.release(right);
  vs.release(left);
  if (lbits == kNullMarker || rbits == kNullMarker) {
    result = vs.null_value(kInteger);
    return true;
  }
  const int64_t product = int64_t(int32_t(lbits)) * int32_t(rbits);
  result = product > -kIntegerHigh && product < kIntegerHigh ? vs.new_integer(int32_t(product))
                                                             : vs.double_result(double(product));
  return true;
}

// SGET's piece of `chars` (none for a null text): n characters from the
// p-th on, cut at the end of the text and at the text limit; none (the null
// TEXT) when either number is null or below 1 or p lies beyond the text.
inline std::span<const uint8_t> sget_piece(std::span<const uint8_t> chars, std::optional<int32_t> n,
                                           std::optional<int32_t> p) {
  const int32_t length = int32_t(chars.size());
  if (length == 0 || !n || !p || *n < 1 || *p < 1 || *p > length) return {};
  const int32_t take = std::min({*n, length - *p + 1, int32_t(kMaxTextLength)});
  return chars.subspan(size_t(*p - 1), size_t(take));
}

// SGET(text, count, position) for a TEXT and two INTEGERs. new_text takes
// care of a piece that the result overwrites (a released operand's).
[[gnu::always_inline]] inline bool direct_sget(ValueSpace& vs, FarPtr text, FarPtr count, FarPtr position, FarPtr& result) {
  std::span<const uint8_t> chars;
  uint32_t n, p;
  if (!vs.text_bytes(text, chars) || !vs.integer_bits(count, n) || !vs.integer_bits(position, p)) return false;
  vs.release(position);
  vs.release(count);
  vs.release(text);
  const bool null = chars.size() >= 4 && le32(chars.data()) == kNullMarker;
  auto number = [](uint32_t bits) { return bits == kNullMarker ? std::nullopt : std::optional<int32_t>(int32_t(bits)); };
  result = vs.new_text(sget_piece(null ? std::span<const uint8_t>{} : chars, number(n), number(p)));
  return true;
}

}  // namespace marlin
