#pragma once
// The interpreter's instruction table: one plain array of 256 handlers. Core
// installs the control and stack opcodes; every other folder installs its own
// services when the runtime is put together, so core never names a command.
#include <array>
#include <cstdint>

#include "base/opcodes.h"

namespace marlin {

class Interpreter;

// A handler decodes its own operands at the instruction pointer, does its work
// and returns true when `interpret` must return (the result is then in
// Interpreter::set_result), false to go on with the next instruction.
using OpHandler = bool (*)(Interpreter&, void* context);

// The handler of every opcode that nothing has installed: fatal error 0, the
// error of an opcode with no function. Every table starts filled with it, so
// dispatch never meets an empty entry.
bool opcode_without_function(Interpreter&, void* context);

// What the dispatch loop may do itself instead of calling the handler, for
// the few instructions that dominate real code. A kind is recorded only by
// the install of the handler that does exactly that; any other install of
// the opcode makes it kHandler again.
enum class OpKind : uint8_t {
  kHandler,          // call the handler
  kEntryConstant,    // CONST: push segment : (W + entry offset)
  kSegmentConstant,  // CONSTA: push segment : W
  kInlineData,       // DATA: push the address of the W bytes that follow
  kInlineDataEven,   // DATAE: the same, rounded up to an even offset
};

struct OpEntry {
  OpHandler handler = &opcode_without_function;
  void* context = nullptr;
  OpKind kind = OpKind::kHandler;
};

class OpcodeTable {
 public:
  void install(uint8_t opcode, OpHandler handler, void* context = nullptr, OpKind kind = OpKind::kHandler) {
    entries_[opcode] = OpEntry{handler, context, kind};
    ++version_;
  }
  void install(Op op, OpHandler handler, void* context = nullptr, OpKind kind = OpKind::kHandler) {
    install(op_byte(op), handler, context, kind);
  }
  const OpEntry& operator[](uint8_t opcode) const { return entries_[opcode]; }
  // Changes with every install, so that what was derived from the entries
  // can tell that it is out of date.
  uint32_t version() const { return version_; }

 private:
  std::array<OpEntry, 256> entries_{};
  uint32_t version_ = 0;
};

}  // namespace marlin
