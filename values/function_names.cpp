/*
 * Translates between built-in function names and opcodes in both directions over a single table of
 * names. A search by name picks the run of its first letter and compares inside it, while a search
 * by opcode walks the whole table, because the order follows the names. The table and its letter
 * index are compile-time constants, so both are ready before any run-time initialisation.
 */
#include "values/function_names.h"

#include "base/opcodes.h"
#include "values/character_case.h"

namespace marlin {
namespace {

// A function's name is its instruction's mnemonic.
#define F(name) FunctionName{#name, op_byte(Op::name)}
constexpr std::array<FunctionName, kFunctionCount> kNames = {{
    F(ABS),    F(ACOS),   F(AINT),   F(ANINT),  F(ASIN),   F(ATAN),   F(ATAN2),  F(AVE),
    F(CHAR),   F(COS),    F(COSH),   F(CTR),    F(CTXT),   F(DIM),    F(DISKSP), F(DRIVE),
    F(EXP),    F(FILE),   F(FLOAT),  F(FV1),    F(FV2),    F(ICAP1),  F(ICAP2),  F(ICHAR),
    F(IDAY),   F(IDWK),   F(IFEQ),   F(IFGT),   F(IFLT),   F(IHR),    F(IMIN),   F(IMON),
    F(INT),    F(ISEC),   F(IYR),    F(JDATE),  F(LJS),    F(LOG),    F(LOG10),  F(LUC),
    F(MAX),    F(MIN),    F(MOD),    F(NINT),   F(PATH),   F(PMT1),   F(PMT2),   F(PV1),
    F(PV2),    F(RATE1),  F(RATE2),  F(RATE3),  F(RDATE),  F(RJS),    F(RTIME),  F(SFIL),
    F(SGET),   F(SIGN),   F(SIN),    F(SINH),   F(SLEN),   F(SLOC),   F(SMOVE),  F(SPUT),
    F(SQRT),   F(STRIM),  F(TAN),    F(TANH),   F(TDWK),   F(TERM1),  F(TERM2),  F(TERM3),
    F(TMON),   F(ULC),
}};
#undef F

// The strict comparison refuses duplicates as well as disorder. A name that is the start of
// another sorts first, so ATAN precedes ATAN2.
constexpr bool sorted(const std::array<FunctionName, kFunctionCount>& t) {
  for (int i = 1; i < kFunctionCount; ++i)
    if (!(t[i - 1].name < t[i].name)) return false;
  return true;
}
static_assert(sorted(kNames), "the function-name table must stay sorted: the letter index relies on it");

// One forward pass serves every letter, because `entry` never moves back. The eight A names give A
// = 0 and B = 8; no name begins with B, so C is 8 too.
constexpr std::array<uint16_t, 26> build_index() {
  std::array<uint16_t, 26> index{};
  int entry = 0;
  for (int letter = 0; letter < 26; ++letter) {
    while (entry < kFunctionCount && kNames[entry].name[0] < 'A' + letter) ++entry;
    // Letters after the last name's, V to Z, get kFunctionCount, which makes their runs empty.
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
  // Keeps the subscript within the 26 index entries; a name starting with a digit or a sign ends
  // here.
  if (first < 'A' || first > 'Z') return std::nullopt;
  int letter = first - 'A';
  int begin = kLetterIndex[letter];
  // Z has no following letter to bound its run, so the table size does.
  int end = letter == 25 ? kFunctionCount : kLetterIndex[letter + 1];
  for (int i = begin; i < end; ++i) {
    std::string_view candidate = kNames[i].name;
    // Equal lengths keep candidate[k] in bounds and stop ATAN from matching ATAN2.
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = fold_ascii_upper(uint8_t(name[k])) == uint8_t(candidate[k]);
    if (same) return kNames[i].opcode;
  }
  return std::nullopt;
}

std::string_view function_name_of(uint8_t opcode) {
  for (const FunctionName& f : kNames)
    if (f.opcode == opcode) return f.name;
  return {};
}

}  // namespace marlin
