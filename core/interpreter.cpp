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

namespace {

// Puts the caller's stack region and entry offset back however interpret
// ends, so that an abort caught by an outer evaluate finds its own region
// intact and nothing of the aborted call left on the stack.
class RegionScope {
 public:
  RegionScope(uint32_t& sp, uint32_t& base, uint16_t& entry_offset)
      : sp_(sp), base_(base), entry_offset_(entry_offset), saved_base_(base), saved_entry_(entry_offset) {
    base_ = sp_;
  }
  ~RegionScope() {
    sp_ = base_;
    base_ = saved_base_;
    entry_offset_ = saved_entry_;
  }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;

 private:
  uint32_t& sp_;
  uint32_t& base_;
  uint16_t& entry_offset_;
  uint32_t saved_base_;
  uint16_t saved_entry_;
};

}  // namespace

uint32_t Interpreter::interpret(CodeAddress entry) {
  RegionScope region(sp_, base_, entry_offset_);
  entry_offset_ = entry.off;
  ip_ = entry;
  result_ = 0;
  // Fetch and dispatch only: every entry of the table has a handler (the
  // table starts filled with the no-function handler). The memory and the
  // table are taken once: the address space's storage never moves, and every
  // segment:offset lies inside it (FFFF:FFFF is its last byte), so the fetch
  // is the one fetch_u8 makes without its bounds test.
  const uint8_t* const memory = memory_;
  const OpEntry* const table = &table_[0];
  for (;;) {
    const uint8_t opcode = memory[ip_.linear()];
    ip_.off = uint16_t(ip_.off + 1);
    const OpEntry& op = table[opcode];
    if (op.handler(*this, op.context)) break;
  }
  return result_;
}

bool Interpreter::guard_command(uint8_t flags) {
  if ((flags & guard::kNotWhileCommand) && command_in_progress_) throw FatalError(fatal::kAbsentCommand);
  if ((flags & guard::kChangesDatabase) && database_read_only()) {
    control_->set_pending_error(kErrorReadOnlyDatabase);
    control_->release_statement_temporaries();
    empty_region();
    return false;
  }
  return true;
}

bool opcode_without_function(Interpreter&, void*) { throw FatalError(fatal::kNoFunction); }

void Interpreter::stack_fault() const { throw FatalError(fatal::kStackExhausted); }

}  // namespace marlin
