#pragma once
// How the assembler and the disassembler read the address-like operands.
#include <cstdint>

namespace marlin::tools {

// 90, 94 and 95 jump relative to their own opcode; 106 and 254 name an offset
// in the current segment.
constexpr bool is_relative_jump(uint8_t opcode) { return opcode == 90 || opcode == 94 || opcode == 95; }

// 100 addresses a constant relative to the entry offset of the running
// sequence; 101 addresses it at an offset of the segment.
constexpr bool is_entry_relative_constant(uint8_t opcode) { return opcode == 100; }

// Blocks start on a paragraph and their lengths are whole paragraphs.
constexpr uint32_t round_to_paragraph(uint32_t n) { return (n + 15) & ~uint32_t(15); }

}  // namespace marlin::tools
