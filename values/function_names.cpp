/*
 * Translates function names to opcodes and back from one constant table. A name lookup picks a
 * stretch of the table by first letter and compares only there, while the reverse lookup walks the
 * whole table. The letter index is computed from the table at compile time, so a new entry needs
 * only its sorted place and a matching kFunctionCount.
 */
#include "values/function_names.h"

#include "values/character_case.h"

namespace marlin {
namespace {

// With fewer entries than kFunctionCount the rest would have empty names, which fail the sort
// check below.
constexpr std::array<FunctionName, kFunctionCount> kNames = {{
    {"ABS", 1},     {"ACOS", 12},   {"AINT", 22},   {"ANINT", 23},  {"ASIN", 13},   {"ATAN", 14},
    {"ATAN2", 15},  {"AVE", 7},     {"CHAR", 29},   {"COS", 16},    {"COSH", 19},   {"CTR", 41},
    {"CTXT", 27},   {"DIM", 2},     {"DISKSP", 217}, {"DRIVE", 215}, {"EXP", 3},     {"FILE", 218},
    {"FLOAT", 26},  {"FV1", 56},    {"FV2", 57},    {"ICAP1", 39},  {"ICAP2", 40},  {"ICHAR", 28},
    {"IDAY", 47},   {"IDWK", 48},   {"IFEQ", 68},   {"IFGT", 70},   {"IFLT", 69},   {"IHR", 53},
    {"IMIN", 54},   {"IMON", 50},   {"INT", 24},    {"ISEC", 55},   {"IYR", 52},    {"JDATE", 46},
    {"LJS", 42},    {"LOG", 4},     {"LOG10", 5},   {"LUC", 38},    {"MAX", 8},     {"MIN", 9},
    {"MOD", 10},    {"NINT", 25},   {"PATH", 216},  {"PMT1", 60},   {"PMT2", 61},   {"PV1", 58},
    {"PV2", 59},    {"RATE1", 62},  {"RATE2", 63},  {"RATE3", 64},  {"RDATE", 44},  {"RJS", 43},
    {"RTIME", 45},  {"SFIL", 30},   {"SGET", 31},   {"SIGN", 11},   {"SIN", 17},    {"SINH", 20},
    {"SLEN", 32},   {"SLOC", 33},   {"SMOVE", 34},  {"SPUT", 35},   {"SQRT", 6},    {"STRIM", 36},
    {"TAN", 18},    {"TANH", 21},   {"TDWK", 49},   {"TERM1", 65},  {"TERM2", 66},  {"TERM3", 67},
    {"TMON", 51},   {"ULC", 37},
}};

// The comparison is strict, so a duplicate name is rejected too.
constexpr bool sorted(const std::array<FunctionName, kFunctionCount>& t) {
  for (int i = 1; i < kFunctionCount; ++i)
    if (!(t[i - 1].name < t[i].name)) return false;
  return true;
}
static_assert(sorted(kNames), "the function-name table must stay sorted: the letter index relies on it");

constexpr std::array<uint16_t, 26> build_index() {
  std::array<uint16_t, 26> index{};
  int entry = 0;
  for (int letter = 0; letter < 26; ++letter) {
    while (entry < kFunctionCount && kNames[entry].name[0] < 'A' + letter) ++entry;
    // `entry` carries over between letters. Eight names begin with A, so B and C both get 8: B's
    // run is empty and C's starts at CHAR.
    index[letter] = uint16_t(entry);
  }
  return index;
}

constexpr std::array<uint16_t, 26> kLetterIndex = build_index();

}  // namespace

const std::array<FunctionName, kFunctionCount>& function_name_table() { return kNames; }
const std::array<uint16_t, 26>& function_letter_index() { return kLetterIndex; }

std::optional<uint8_t> find_function(std::string_view name) {
  if (name.empty()) return std::nullopt;
  uint8_t first = fold_ascii_upper(uint8_t(name[0]));
  // Keeps `letter` within 0 to 25 before it indexes the array.
  if (first < 'A' || first > 'Z') return std::nullopt;
  int letter = first - 'A';
  int begin = kLetterIndex[letter];
  // Z has no next letter, so its run ends with the table.
  int end = letter == 25 ? kFunctionCount : kLetterIndex[letter + 1];
  for (int i = begin; i < end; ++i) {
    std::string_view candidate = kNames[i].name;
    // Equal lengths keep candidate[k] in range and stop ATAN from matching ATAN2.
    if (candidate.size() != name.size()) continue;
    bool same = true;
    // Only the given name is folded, so table names must be written in capitals.
    for (size_t k = 0; k < name.size() && same; ++k) same = fold_ascii_upper(uint8_t(name[k])) == uint8_t(candidate[k]);
    if (same) return kNames[i].opcode;
  }
  return std::nullopt;
}

// The table is not ordered by opcode, hence the full scan; the first match wins.
std::string_view function_name_of(uint8_t opcode) {
  for (const FunctionName& f : kNames)
    if (f.opcode == opcode) return f.name;
  return {};
}

}  // namespace marlin
