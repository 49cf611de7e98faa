/*
 * Constant tables that decide which operand types combine, what type results, and which words and
 * characters name operators. The accessors hand out references and views to these same arrays, so
 * nothing is copied. Indexing a returned table directly has no range check, while the inline
 * lookups in the header answer 0 for type codes above 8.
 */
#include "values/operator_tables.h"

#include <array>

#include "values/character_case.h"

namespace marlin {
namespace {

// TypeCodes by letter, to keep the tables readable.
constexpr uint8_t I = 1, R = 2, T = 3, D = 4, M = 5, C = 6, F = 7;

// Symmetric: DATE + INTEGER and INTEGER + DATE both give D, while DATE + DATE is refused. An edit
// here also changes op_multiplicative, which accepts only the kinds I, C and F.
constexpr TypeTable kAdd = {{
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

// Order matters here: DATE - INTEGER is a DATE, INTEGER - DATE is refused, and DATE - DATE is an
// INTEGER.
constexpr TypeTable kSub = {{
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

// The left type leads, so swapping operands changes the preparation: INTEGER against TEXT is 103,
// TEXT against INTEGER is 102.
constexpr TypeTable kCompareConversion = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 7, 103, 0, 0, 100, 7, 103},          // INTEGER
    {0, 2, 2, 103, 0, 0, 6, 2, 103},            // REAL
    {0, 102, 102, 101, 102, 102, 102, 102, 101},  // TEXT
    {0, 0, 0, 105, 1, 0, 0, 0, 105},            // DATE
    {0, 0, 0, 105, 0, 1, 0, 0, 105},            // TIME
    {0, 100, 6, 103, 0, 0, 104, 6, 103},        // CURRENCY
    {0, 7, 7, 103, 0, 0, 6, 7, 103},            // DOUBLE
    {0, 102, 102, 101, 102, 102, 102, 102, 101},  // NOTE
}};

// Words must be stored in capitals, because find_operator_word folds only its argument.
constexpr std::array<OperatorWord, 24> kWords = {{
    {114, 3, "="},        {114, 3, "EQ"},  {114, 3, "LIKE"}, {115, 4, "<>"},  {115, 4, "NE"},
    {116, 6, ">="},       {116, 6, "GE"},  {117, 5, ">"},    {117, 5, "GT"},  {118, 7, "<"},
    {118, 7, "LT"},       {119, 8, "<="},  {119, 8, "LE"},   {120, 9, "CONTAINS"},
    {121, 13, "EQA"},     {122, 14, "NEA"}, {123, 16, "GEA"}, {124, 15, "GTA"}, {125, 17, "LTA"},
    {126, 18, "LEA"},     {112, 1, "EXISTS"}, {113, 2, "FAILS"}, {238, 19, "BETWEEN"}, {241, 21, "IN"},
}};
constexpr std::array<OperatorWord, 3> kConnectives = {{
    {108, 400, "AND"}, {109, 400, "OR"}, {173, 400, "NOT"},
}};

// One table for lookups: the comparison words, then the connectives.
constexpr std::array<OperatorWord, 27> join_words() {
  // The size must equal both tables together, 24 + 3; a larger one would leave entries with an
  // empty word, which an empty lookup would match.
  std::array<OperatorWord, 27> all{};
  for (size_t i = 0; i < kWords.size(); ++i) all[i] = kWords[i];
  for (size_t i = 0; i < kConnectives.size(); ++i) all[kWords.size() + i] = kConnectives[i];
  return all;
}
constexpr std::array<OperatorWord, 27> kAllWords = join_words();

// The minus sign stands twice; the operand count tells 72 (two operands) from 84 (one).
constexpr std::array<OperatorChar, 8> kChars = {{
    {71, '+', 2}, {72, '-', 2}, {73, '*', 2}, {74, '/', 2},
    {75, '^', 2}, {77, '%', 2}, {104, '&', 2}, {84, '-', 1},
}};

}  // namespace

const TypeTable& add_result_table() { return kAdd; }
const TypeTable& sub_result_table() { return kSub; }
const TypeTable& comparison_conversion_table() { return kCompareConversion; }

std::span<const OperatorWord> operator_words() { return kAllWords; }

const OperatorWord* find_operator_word(std::string_view word) {
  for (const OperatorWord& w : kAllWords) {
    // Equal lengths keep k inside both words: "ge" finds opcode 116, "g" finds nothing.
    if (w.word.size() != word.size()) continue;
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k) same = fold_ascii_upper(uint8_t(word[k])) == uint8_t(w.word[k]);
    if (same) return &w;
  }
  return nullptr;
}

std::span<const OperatorChar> operator_characters() { return kChars; }

}  // namespace marlin
