#pragma once
// Opcode 195: running a procedure block with arguments.
//
// The arguments become the Variables "%1-L" to "%9-L" of the new argument
// level L (a list entry among them counts as each of its Values; values past
// the ninth are not stored). The block, named by the entries below the
// arguments (a section, or a section and a block in it), is loaded into the
// code pool one depth deeper and run until it returns; then the depth, the
// argument level and the caller's block are put back and the caller's
// statement temporaries released.
//
// Invariant: however the run is left short of a fatal error or the end of
// the run (an abort raised in the procedure and caught by an evaluation of a
// caller included), the depth, the argument level and the caller's block are
// restored as its return would restore them. The argument Variables stay.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/argument_variables.h"
#include "core/opcode_table.h"
#include "values/type_code.h"

namespace marlin {

class CodePool;
class ControlFlow;
class Interpreter;
class ValueSpace;
class VariableStore;

class ProcedureRun {
 public:
  static constexpr unsigned kStoredArguments = 9;

  ProcedureRun(VariableStore& store, CodePool& pool, ValueSpace& values, ControlFlow& control);
  ProcedureRun(const ProcedureRun&) = delete;
  ProcedureRun& operator=(const ProcedureRun&) = delete;

  // The service of RUN with its operand byte: n = operand & 0x7F
  // argument entries on top of the stack; bit 7: the block is named with its
  // section (section entry below the arguments, block entry below that).
  void run(Interpreter& in, uint8_t operand);

 private:
  void return_to_caller();

  // Copies the values of the n argument entries on top of the stack (a list
  // entry counts as each of its Values) into args_, at most nine; returns
  // how many.
  size_t take_arguments(Interpreter& in, uint32_t n);
  // The same, entry by entry through the value services.
  size_t take_in_full(Interpreter& in, std::span<const uint32_t> entries);

  // An argument Value taken out of the stack before anything is stored: the
  // Values may be text Variables whose blocks move while the arguments are
  // assigned, or the very argument Variables that are being replaced. A
  // fixed-size payload is kept in `fixed` (zero past its size), the
  // characters of a text in `text`.
  struct ArgumentCopy {
    TypeCode type = 0;
    uint16_t fixed_size = 0;
    std::array<uint8_t, 8> fixed{};
    std::vector<uint8_t> text;
    std::span<const uint8_t> data() const {
      return fixed_size != 0 ? std::span<const uint8_t>(fixed.data(), fixed_size) : std::span<const uint8_t>(text);
    }
  };
  // Kept from run to run so that their storage is reused; a run fills and
  // uses them before its block runs, so a nested run may take them over.
  std::array<ArgumentCopy, kStoredArguments> args_;
  ArgumentVariables arguments_;

  CodePool& pool_;
  ValueSpace& values_;
  ControlFlow& control_;
};

void install_procedure_run(OpcodeTable& table, ProcedureRun& run);

}  // namespace marlin
