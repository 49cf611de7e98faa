#pragma once
// Expanding a variable into a list entry (LISTND to LISTN), and reading
// the Values of stack entries that may be lists.
//
// A list entry is one temporary: the TypeCode word 0xFFFF, a count word and
// that many packed Value references. The lists made here carry their Values
// inside the same temporary, after the references, so that one expansion
// takes one temporary of the scratch arena however many Values it yields
// (the arena allows only 127 live temporaries, an expansion up to 802
// Values). The Values are copies: a text Variable that moves later leaves
// the list intact.
//
// Items of the variable's text, by selector:
//   0  name                      one Value per item
//   1  name [= value]            two (value INTEGER 0 when absent)
//   2  name [= value] [= S]      three (flag INTEGER 1 for S, else 0)
//   3  name [= D]                two (flag INTEGER 1 for D, else 0)
// A name or value written ".X" (at most 9 characters) stands for the value of
// the Variable X when it exists; otherwise every token is a TEXT as written.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/address_space.h"
#include "core/opcode_table.h"

namespace marlin {

class ValueSpace;
class VariableStore;

// Scanning stops once this many Values are made; the item being read may
// add up to two more.
inline constexpr size_t kExpansionValueLimit = 800;
inline constexpr size_t kExpansionValueMost = 802;
// Characters of the operand that name the Variable.
inline constexpr size_t kExpansionNameLength = 8;

// The list entry for the Variable named `name` under selector 0..3.
FarPtr expand_variable(ValueSpace& values, VariableStore& variables, std::string_view name, int selector);

// The Values that stack entries stand for, in order: each entry that is a
// list contributes its Values in turn, any other entry itself.
std::vector<FarPtr> listed_values(const ValueSpace& values, std::span<const uint32_t> entries);
// True when the reference is a list entry; its Values then follow.
bool is_list_entry(const ValueSpace& values, FarPtr ref);
std::vector<FarPtr> list_entry_values(const ValueSpace& values, FarPtr list);

struct ExpansionServices {
  ValueSpace& values;
  VariableStore& variables;
};

// Opcodes 230, 228, 229 and 227 (selectors 0 to 3).
void install_expansion_opcodes(OpcodeTable& table, ExpansionServices& services);

}  // namespace marlin
