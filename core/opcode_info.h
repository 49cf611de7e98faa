#pragma once
// The instruction set described once: for each of the 256 opcodes its
// mnemonic, the shape of its inline operands, what kind of work it is, and the
// few facts about it that tools and tests need (guard flags, stack effect of an
// expression, the selector its handler passes). The interpreter decodes operands
// in its own handlers; the assembler, the disassembler and the tests read this.
// The opcodes themselves, their names and meanings, are listed in base/opcodes.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace marlin {

// The inline operands that follow the opcode byte, in code order.
enum class OperandForm : uint8_t {
  None,        // nothing
  Byte,        // B: one unsigned byte
  Word,        // W: one 16-bit word (CONST and CONSTA: a constant's offset)
  Jump,        // J: one 16-bit jump operand (relative for JMP/JMP2/JMP3, absolute otherwise)
  ThreeBytes,  // BBB: three bytes (part of the encoding; no present opcode uses it)
  Block,       // L: header word H, then H & 0x0FFF bytes of data
  ByteBlock,   // B L: a flag byte, then an L operand (row statistics)
  InlineData,  // W, then W bytes that are pushed by address (DATA)
  InlineDataEven,  // as InlineData, but the pushed address is rounded up to even (DATAE)
  Rows,        // B1 B2, B2 bytes, w, L (row display)
  CountByte,   // B that counts the stack entries the expression takes (AVE, MAX, MIN)
};

enum class OpcodeKind : uint8_t {
  Control,     // the interpreter's own work: jumps, constants, returns, tests
  Expression,  // pops operands, calls a service, pushes its result
  Command,     // calls a service and (mostly) empties the stack afterwards
  Absent,      // a command this system does not have: guard, then fatal error 7
};

// Stack count of an expression whose operand count is its inline byte.
inline constexpr int8_t kStackFromByte = -1;

struct OpcodeInfo {
  uint8_t number = 0;
  std::string_view mnemonic;  // unique across the table, upper case
  OperandForm form = OperandForm::None;
  OpcodeKind kind = OpcodeKind::Absent;
  uint8_t guard = 0;          // command guard flags: 1 changes the database, 2 not while a command runs
  bool empties_stack = false; // commands: the stack region is emptied after the service
  int8_t stack_in = 0;        // expressions: entries popped (kStackFromByte: the B operand)
  int8_t stack_out = 0;       // expressions: entries pushed
  int8_t selector = -1;       // the selector the handler passes to a shared service, -1 none
};

// The whole table, indexed by opcode.
const std::array<OpcodeInfo, 256>& opcode_table_info();

inline const OpcodeInfo& opcode_info(uint8_t opcode) { return opcode_table_info()[opcode]; }

// The opcode of a mnemonic (letters compare without regard to case).
std::optional<uint8_t> find_opcode(std::string_view mnemonic);

// The number of inline operand bytes an instruction at `code` occupies after its
// opcode byte, reading its own length fields; nothing when `available` bytes
// (counted from the opcode byte) do not hold the whole instruction.
std::optional<uint32_t> operand_length(const uint8_t* code, uint32_t available);

// Short printable names of the forms ("", "B", "W", "J", "BBB", "L", "B L",
// "W data", "W data even", "B B bytes w L", "B count").
std::string_view operand_form_name(OperandForm form);

}  // namespace marlin
