#pragma once
// The operator tables: result types of + and -, how the converting comparisons
// prepare their operands, the relation masks carried by comparison selectors,
// and the words and characters that name operators in typed and printed text.
// The arithmetic services, the built-in functions and the condition compiler
// all read these, so they live in one place.
//
// Type-indexed tables are [left TypeCode][right TypeCode] over TypeCodes 0..8
// (row and column 0 are always 0: no type takes part in no operation).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace marlin {

using TypeTable = std::array<std::array<uint8_t, 9>, 9>;

namespace operator_tables_detail {
// TypeCodes by letter, to keep the tables readable.
inline constexpr uint8_t I = 1, R = 2, T = 3, D = 4, M = 5, C = 6, F = 7;

inline constexpr TypeTable kAddResults = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, I, F, 0, D, M, C, F, 0},  // INTEGER
    {0, F, F, 0, 0, 0, C, F, 0},  // REAL
    {0, 0, 0, T, 0, 0, 0, 0, T},  // TEXT
    {0, D, 0, 0, 0, 0, 0, 0, 0},  // DATE
    {0, M, 0, 0, 0, 0, 0, 0, 0},  // TIME
    {0, C, C, 0, 0, 0, C, C, 0},  // CURRENCY
    {0, F, F, 0, 0, 0, C, F, 0},  // DOUBLE
    {0, 0, 0, T, 0, 0, 0, 0, T},  // NOTE
}};

inline constexpr TypeTable kSubResults = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, I, F, 0, 0, 0, C, F, 0},  // INTEGER
    {0, F, F, 0, 0, 0, C, F, 0},  // REAL
    {0, 0, 0, 0, 0, 0, 0, 0, 0},  // TEXT
    {0, D, 0, 0, I, 0, 0, 0, 0},  // DATE
    {0, M, 0, 0, 0, I, 0, 0, 0},  // TIME
    {0, C, C, 0, 0, 0, C, C, 0},  // CURRENCY
    {0, F, F, 0, 0, 0, C, F, 0},  // DOUBLE
    {0, 0, 0, 0, 0, 0, 0, 0, 0},  // NOTE
}};

}  // namespace operator_tables_detail

// Result TypeCode of left + right; 0 refuses the combination. Also decides,
// for * / ^ % and several functions, between INTEGER, CURRENCY and DOUBLE work.
// In the header so that the operators' direct forms can check at compile time
// which type pairs they stand for.
constexpr const TypeTable& add_result_table() { return operator_tables_detail::kAddResults; }
// Result TypeCode of left - right; 0 refuses it. Also used by IFEQ/IFLT/IFGT
// and AVE/MAX/MIN.
constexpr const TypeTable& sub_result_table() { return operator_tables_detail::kSubResults; }

constexpr uint8_t add_result_type(unsigned left, unsigned right) {
  return (left < 9 && right < 9) ? add_result_table()[left][right] : 0;
}
constexpr uint8_t sub_result_type(unsigned left, unsigned right) {
  return (left < 9 && right < 9) ? sub_result_table()[left][right] : 0;
}

// How a converting comparison prepares its operands.
enum ComparePrep : uint8_t {
  kPrepRefused = 0,
  kPrepInteger = 1,          // both 32-bit integers
  kPrepReal = 2,             // right operand narrowed to single precision
  kPrepDouble6 = 6,          // codes 6, 7, 100, 104: both as doubles
  kPrepDouble7 = 7,
  kPrepDouble100 = 100,
  kPrepText = 101,           // both texts
  kPrepRightToText = 102,    // right operand shown as text (width 0)
  kPrepParseRight = 103,     // right text parsed as the left operand's type
  kPrepDoubleCurrency = 104,
  kPrepDateTimePattern = 105 // left DATE/TIME matched against a text pattern
};
const TypeTable& comparison_conversion_table();
inline uint8_t comparison_prep(unsigned left, unsigned right) {
  return (left < 9 && right < 9) ? comparison_conversion_table()[left][right] : 0;
}

// Relation masks and comparison selectors: the low three bits are the
// relations that make the comparison true, bit 3 selects the converting form.
inline constexpr uint8_t kRelEqual = 1;
inline constexpr uint8_t kRelLess = 2;
inline constexpr uint8_t kRelGreater = 4;
inline constexpr uint8_t kRelMask = 7;
inline constexpr uint8_t kSelConvert = 8;

inline constexpr uint8_t kSelEq = 1;
inline constexpr uint8_t kSelNe = 6;
inline constexpr uint8_t kSelLt = 2;
inline constexpr uint8_t kSelLe = 3;
inline constexpr uint8_t kSelGt = 4;
inline constexpr uint8_t kSelGe = 5;

// Words of the expression compiler and the WHERE parser: {opcode, condition
// code, word}. AND, OR and NOT share the connective code 400.
struct OperatorWord {
  uint8_t opcode;
  uint16_t code;
  std::string_view word;
};
std::span<const OperatorWord> operator_words();
// The entry for a word (letters a-z count as capitals), or nullptr.
const OperatorWord* find_operator_word(std::string_view word);

// Characters for printing expressions: {opcode, character, operand count}.
struct OperatorChar {
  uint8_t opcode;
  char character;
  uint8_t operands;
};
std::span<const OperatorChar> operator_characters();

}  // namespace marlin
