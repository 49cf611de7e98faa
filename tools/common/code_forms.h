#pragma once
// How the assembler and the disassembler read the address-like operands.
#include <cstdint>

#include "base/opcodes.h"

namespace marlin::tools {

// JMP, JMP2 and JMP3 jump relative to their own opcode; GOTO and TEST name an
// offset in the current segment.
constexpr bool is_relative_jump(uint8_t opcode) {
  return opcode == op_byte(Op::JMP) || opcode == op_byte(Op::JMP2) || opcode == op_byte(Op::JMP3);
}

// CONST addresses a constant relative to the entry offset of the running
// sequence; CONSTA addresses it at an offset of the segment.
constexpr bool is_entry_relative_constant(uint8_t opcode) { return opcode == op_byte(Op::CONST); }

// Blocks start on a paragraph and their lengths are whole paragraphs.
constexpr uint32_t round_to_paragraph(uint32_t n) { return (n + 15) & ~uint32_t(15); }

}  // namespace marlin::tools
