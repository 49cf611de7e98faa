/*
 * Sets up the interpreter over its memory and opcode table, decides whether a guarded command may
 * run, and raises the fatal errors for stack faults and opcodes without a function.
 */
#include "core/interpreter.h"

#include <utility>

#include "core/control_flow.h"

namespace marlin {

Interpreter::Interpreter(AddressSpace& memory, const OpcodeTable& table, uint32_t stack_entries)
    : mem_(memory),
      memory_(std::as_const(memory).bytes(0u, AddressSpace::kSize).data()),
      table_(table),
      stack_(new uint32_t[stack_entries]),
      capacity_(stack_entries) {
  static_assert(uint32_t(0xFFFF) * 16 + 0xFFFF < AddressSpace::kSize);
}

bool Interpreter::guard_command(uint8_t flags) {
  if ((flags & guard::kNotWhileCommand) && command_in_progress_) throw FatalError(fatal::kAbsentCommand);
  if ((flags & guard::kChangesDatabase) && database_read_only()) {
    control_->set_pending_error(kErrorReadOnlyDatabase);
    control_->release_statement_temporaries();
    // The command's operands are already pushed, and run_command returns early on a refusal
    // without emptying the region itself.
    empty_region();
    return false;
  }
  return true;
}

bool opcode_without_function(Interpreter&, void*) { throw FatalError(fatal::kNoFunction); }

void Interpreter::stack_fault() const { throw FatalError(fatal::kStackExhausted); }

}  // namespace marlin
