#pragma once
// The interpreter's own opcodes: jumps, constants and inline data, returns
// and condition codes, nested evaluations, the end of statement, the end of
// the run, and the opcodes this system does not have (absent commands with
// their guards, the opcodes with no function, and the four file and disk
// functions that yield the null Value).
#include "base/address_space.h"
#include "core/opcode_table.h"
#include "values/value.h"

namespace marlin {

// What the control opcodes use besides the interpreter and its control flow.
class ControlOpcodes {
 public:
  // Takes the two-entry record of PAIR from conventional memory
  // (RunFailure when there is none).
  explicit ControlOpcodes(ValueSpace& values);
  ~ControlOpcodes();
  ControlOpcodes(const ControlOpcodes&) = delete;
  ControlOpcodes& operator=(const ControlOpcodes&) = delete;

  ValueSpace& values() { return values_; }
  // Opcode 167 stores its two entries here (older first) and returns it.
  FarPtr pair_record() const { return pair_record_; }

 private:
  ValueSpace& values_;
  FarPtr pair_record_;
};

// Installs every control, stack and absent opcode. Call it before the other
// folders install theirs or after: it replaces only its own opcodes.
void install_control_opcodes(OpcodeTable& table, ControlOpcodes& state);

// Guard flags of an absent command (0 for an opcode that is not one).
uint8_t absent_command_guard(uint8_t opcode);
bool is_absent_command(uint8_t opcode);

}  // namespace marlin
