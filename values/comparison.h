#pragma once
// Comparisons, CONTAINS, BETWEEN, the null tests and the row-counter
// comparisons. Each returns the shared TRUE or FALSE. A comparison selector's
// low three bits are the relations that make it true (kRelEqual, kRelLess,
// kRelGreater); bit 3 (kSelConvert) selects the converting comparison, which
// accepts operands of different types through the comparison-conversion
// table. Setting the level's type context to "none" is the opcode handlers'
// work, not these services'.
#include <cstdint>
#include <span>

#include "base/address_space.h"
#include "values/type_code.h"

namespace marlin {

class ValueSpace;
struct Settings;

// The row engine's count of rows delivered so far in the current selection.
// The engine implements it; without one the counter reads 0.
class RowCounter {
 public:
  virtual ~RowCounter() = default;
  virtual int32_t row_counter() const = 0;
};

// EQ to LE (converting) and EQA to LEA.
FarPtr op_compare(ValueSpace& vs, uint8_t selector, FarPtr left, FarPtr right);
// The same through the general reading of the operands only (op_compare
// decides the common type pairs in place), for the tests that hold those
// pairs to it.
FarPtr op_compare_general(ValueSpace& vs, uint8_t selector, FarPtr left, FarPtr right);
// CONTAINS and NCONTAINS.
FarPtr op_contains(ValueSpace& vs, bool negate, FarPtr left, FarPtr right);
// BETWEEN (value BETWEEN low AND high) and NBETWEEN.
FarPtr op_between(ValueSpace& vs, bool negate, FarPtr value, FarPtr low, FarPtr high);
// EXISTS (exists = true) and FAILS.
FarPtr op_null_test(ValueSpace& vs, bool exists, FarPtr operand);
// RCEQ to RCLE and RCNE: the row counter against an INTEGER (or a TEXT that
// parses as one). Any other operand, or a null, is refused with ErrorCode 2044.
FarPtr op_row_counter_compare(ValueSpace& vs, const RowCounter* counter, uint8_t selector, FarPtr operand);

// The relation (kRelEqual, kRelLess or kRelGreater) of two non-null values of
// type t, given as their data (the characters for TEXT and NOTE, else the
// payload). Texts ignore trailing blanks and compare their bytes as signed
// numbers, a-z folded to A-Z unless `exact_case`. REAL and DOUBLE use the
// comparison tolerance of the settings. The IN lists of conditions use this
// (with exact_case = case_sensitive, the case rule of =). Data shorter than
// the type's payload is the type error.
uint8_t relation_by_type(const Settings& settings, TypeCode t, std::span<const uint8_t> left,
                         std::span<const uint8_t> right, bool exact_case = false);

// The text without its trailing blanks, as every text comparison reads it.
std::span<const uint8_t> without_trailing_blanks(std::span<const uint8_t> text);

// The relation of two texts by the rules above.
uint8_t text_relation(std::span<const uint8_t> left, std::span<const uint8_t> right, bool exact_case);

// The steps of the converting comparison (EQ to LE) on operands
// already read, for callers that hold them outside Values; each gives what
// op_compare decides for two non-null operands prepared that way.
// Both operands as doubles (ComparePrep 6, 7, 100, 104).
uint8_t relation_of_prepared_doubles(const Settings& settings, double left, double right);
// A REAL left operand: the difference to the right operand narrowed to
// single precision (ComparePrep 2).
uint8_t relation_of_real_difference(const Settings& settings, double difference);
// Two texts under the comparison's relation mask (ComparePrep 101): = and
// <> match the left text against the right one as a pattern.
uint8_t converting_text_relation(const Settings& settings, uint8_t mask, std::span<const uint8_t> left,
                                 std::span<const uint8_t> right);
// The relation of the characters of two TEXTs that are not null under a
// comparison's selector, plain or converting, as op_compare decides it.
uint8_t two_texts_relation(const Settings& settings, uint8_t selector, std::span<const uint8_t> left,
                           std::span<const uint8_t> right);

}  // namespace marlin
