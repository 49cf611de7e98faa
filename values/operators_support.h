#pragma once
// Helpers shared by the operator, comparison and function services: the type
// error, releasing operands in stack order, and reading an operand into host
// values before a result is created (releasing lets the result overwrite the
// operands' bytes, so everything a service needs is read first).
#include <cstdint>
#include <initializer_list>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "base/address_space.h"
#include "base/errors.h"
#include "values/currency.h"
#include "values/form_context.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {

inline constexpr int16_t kTypeErrorCode = 2179;
inline constexpr int16_t kConversionRefusedCode = 2044;

// The operand types are not accepted: pending ErrorCode 2179, evaluation
// abandoned.
[[noreturn]] inline void type_error() { throw AbortEvaluation(1, kTypeErrorCode); }

// Releases the operands, the most recent (the top of the stack) first: pass
// them in that order.
inline void release_operands(ValueSpace& vs, std::initializer_list<FarPtr> top_first) {
  for (FarPtr p : top_first) vs.release(p);
}

// A double narrowed to single precision without leaving the float range:
// values beyond it become infinities (which the callers treat as null or
// compare as such).
float narrow_to_float(double x);

// Clears the lowest bit of the least significant byte, as every computed
// DOUBLE has it cleared; comparisons do this to both operands.
double clear_low_bit(double x);

inline std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// An INTEGER argument of a function: nothing when it is null; any other type
// is the type error.
inline std::optional<int32_t> integer_arg(const ValueSpace& vs, FarPtr ref) {
  if (vs.type_of(ref) != kInteger) type_error();
  if (vs.is_null(ref)) return std::nullopt;
  return vs.read_int32(ref);
}

// One operand read out of the address space.
struct Operand {
  FarPtr ref;
  TypeCode type = kNoType;
  bool null = false;
  int32_t i = 0;         // INTEGER, DATE, TIME
  float f = 0;           // REAL
  double d = 0;          // REAL and DOUBLE as a double; see operand_double
  CurrencyDigits c{};    // CURRENCY
  std::string chars;     // TEXT, NOTE (only when read with texts)
};

// Reads type, null flag and the numeric fields; with `texts` also the
// characters of a TEXT or NOTE.
Operand read_operand(const ValueSpace& vs, FarPtr ref, bool texts = false);

// The operand as a double, as to_double gives it (0.0 for non-numeric
// types). Computed on demand, so integer and currency work never touches
// floating point.
double operand_double(const ValueSpace& vs, const Operand& op);

}  // namespace marlin
