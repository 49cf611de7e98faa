#include "core/procedure_run.h"

#include <string>
#include <vector>

#include "core/code_pool.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "platform/signals.h"
#include "values/value.h"

namespace marlin {

ProcedureRun::ProcedureRun(VariableStore& store, CodePool& pool, ValueSpace& values, ControlFlow& control)
    : store_(store), pool_(pool), values_(values), control_(control) {}

void ProcedureRun::run(Interpreter& in, uint8_t operand) {
  // A recursion that never ends a statement still ends at a signal.
  platform::end_run_if_asked();
  const uint32_t n = operand & 0x7F;
  const bool with_section = (operand & 0x80) != 0;

  {
    auto view = in.top_entries(n);
    entries_.assign(view.begin(), view.end());
  }
  size_t args = 0;
  auto take = [&](FarPtr ref) {
    if (args >= kStoredArguments) return;
    TypeCode t = values_.type_of(ref);
    val_check_type(t);
    auto data = values_.data(ref);
    args_[args].type = t;
    args_[args].data.assign(data.begin(), data.end());
    ++args;
  };
  AddressSpace& mem = in.memory();
  for (uint32_t e : entries_) {
    FarPtr ref = FarPtr::unpack(e);
    if (values_.type_of(ref) == kListMark) {
      uint16_t count = mem.read16(ref);
      for (uint16_t k = 0; k < count && args < kStoredArguments; ++k) {
        take(FarPtr::unpack(mem.read32(ref.linear() + 2 + 4u * k)));
      }
    } else {
      take(ref);
    }
  }
  const CodePool::BlockName section = CodePool::block_name_of(values_, in.peek_ptr(n));
  const CodePool::BlockName block = with_section ? CodePool::block_name_of(values_, in.peek_ptr(n + 1))
                                                 : CodePool::BlockName{};

  CallFrames& frames = control_.frames();
  frames.raise_argument_level();
  const unsigned level = unsigned(frames.argument_level());
  for (size_t k = 0; k < args; ++k) {
    char name[24];
    const size_t length = argument_name_into(name, unsigned(k + 1), level);
    store_.replace_variable(std::string_view(name, length), args_[k].type, args_[k].data);
  }

  CodeAddress code;
  try {
    code = pool_.resolve_block(block_kind::kProcedure, section.view(), block.view(), with_section);
  } catch (...) {
    frames.lower_argument_level();
    throw;
  }
  const int depth = control_.depth();
  try {
    in.interpret(code);
  } catch (const AbortEvaluation&) {
    // Left by an abort that a caller's evaluation catches: undo the run as
    // its return would. (Deeper depths have already been left by their own
    // evaluations and runs.)
    if (control_.depth() == depth) return_to_caller();
    throw;
  }
  return_to_caller();
}

void ProcedureRun::return_to_caller() {
  control_.leave_depth();
  control_.frames().lower_argument_level();
  pool_.restore_caller_block();
  control_.release_statement_temporaries();
}

namespace {

bool op_run_procedure(Interpreter& in, void* context) {
  uint8_t operand = in.fetch_u8();
  in.run_command(guard::kNone, [&] { static_cast<ProcedureRun*>(context)->run(in, operand); });
  return false;
}

}  // namespace

void install_procedure_run(OpcodeTable& table, ProcedureRun& run) { table.install(Op::RUN, op_run_procedure, &run); }

}  // namespace marlin
