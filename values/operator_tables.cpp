/*
 * Keeps its tables as compile-time constants and hands out references, spans and pointers into
 * them, so results stay valid for the whole run. Comparison preparation is looked up by left and
 * right TypeCode, words by a linear scan, and the printing characters are returned whole.
 */
#include "values/operator_tables.h"

#include <array>

#include "base/opcodes.h"
#include "values/character_case.h"

namespace marlin {
namespace {

// Not symmetric, so operand order matters: INTEGER against REAL gives 7 (both as doubles), while
// REAL against INTEGER gives 2 (the right operand is narrowed). Likewise INTEGER against TEXT
// parses the text (103), but TEXT against INTEGER turns the number into text (102).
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

// Words must be stored in capitals, because the lookup folds only the caller's letters. Synonyms
// share opcode and code.
constexpr std::array<OperatorWord, 24> kWords = {{
    {op_byte(Op::EQ), 3, "="},          {op_byte(Op::EQ), 3, "EQ"},       {op_byte(Op::EQ), 3, "LIKE"},
    {op_byte(Op::NE), 4, "<>"},         {op_byte(Op::NE), 4, "NE"},       {op_byte(Op::GE), 6, ">="},
    {op_byte(Op::GE), 6, "GE"},         {op_byte(Op::GT), 5, ">"},        {op_byte(Op::GT), 5, "GT"},
    {op_byte(Op::LT), 7, "<"},          {op_byte(Op::LT), 7, "LT"},       {op_byte(Op::LE), 8, "<="},
    {op_byte(Op::LE), 8, "LE"},         {op_byte(Op::CONTAINS), 9, "CONTAINS"},
    {op_byte(Op::EQA), 13, "EQA"},      {op_byte(Op::NEA), 14, "NEA"},    {op_byte(Op::GEA), 16, "GEA"},
    {op_byte(Op::GTA), 15, "GTA"},      {op_byte(Op::LTA), 17, "LTA"},    {op_byte(Op::LEA), 18, "LEA"},
    {op_byte(Op::EXISTS), 1, "EXISTS"}, {op_byte(Op::FAILS), 2, "FAILS"}, {op_byte(Op::BETWEEN), 19, "BETWEEN"},
    {op_byte(Op::IN), 21, "IN"},
}};
constexpr std::array<OperatorWord, 3> kConnectives = {{
    {op_byte(Op::AND), 400, "AND"},
    {op_byte(Op::OR), 400, "OR"},
    {op_byte(Op::NOT), 400, "NOT"},
}};

// One table for lookups: the comparison words, then the connectives.
constexpr std::array<OperatorWord, 27> join_words() {
  std::array<OperatorWord, 27> all{};
  for (size_t i = 0; i < kWords.size(); ++i) all[i] = kWords[i];
  // The connectives start at index 24. A total larger than both lists would leave entries with an
  // empty word, which an empty search would match.
  for (size_t i = 0; i < kConnectives.size(); ++i) all[kWords.size() + i] = kConnectives[i];
  return all;
}
constexpr std::array<OperatorWord, 27> kAllWords = join_words();

// The minus sign appears twice; the operand count tells SUB (2) from NEG (1).
constexpr std::array<OperatorChar, 8> kChars = {{
    {op_byte(Op::ADD), '+', 2}, {op_byte(Op::SUB), '-', 2}, {op_byte(Op::MUL), '*', 2}, {op_byte(Op::DIV), '/', 2},
    {op_byte(Op::POW), '^', 2}, {op_byte(Op::PCT), '%', 2}, {op_byte(Op::CAT), '&', 2}, {op_byte(Op::NEG), '-', 1},
}};

}  // namespace

const TypeTable& comparison_conversion_table() { return kCompareConversion; }

std::span<const OperatorWord> operator_words() { return kAllWords; }

const OperatorWord* find_operator_word(std::string_view word) {
  for (const OperatorWord& w : kAllWords) {
    // Equal length is required first, so "<" cannot match "<=" and the loop below stays within
    // both words.
    if (w.word.size() != word.size()) continue;
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k) same = fold_ascii_upper(uint8_t(word[k])) == uint8_t(w.word[k]);
    if (same) return &w;
  }
  return nullptr;
}

std::span<const OperatorChar> operator_characters() { return kChars; }

}  // namespace marlin
