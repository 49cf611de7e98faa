#include "core/procedure_run.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/code_pool.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "platform/signals.h"
#include "values/value.h"

namespace marlin {

ProcedureRun::ProcedureRun(VariableStore& store, CodePool& pool, ValueSpace& values, ControlFlow& control)
    : arguments_(store, control.interpreter().memory()), pool_(pool), values_(values), control_(control) {}

size_t ProcedureRun::take_arguments(Interpreter& in, uint32_t n) {
  size_t args = 0;
  auto take = [&](FarPtr ref) {
    if (args >= kStoredArguments) return;
    const TypeCode t = values_.type_of(ref);
    val_check_type(t);
    const auto data = values_.data(ref);
    ArgumentCopy& copy = args_[args++];
    copy.type = t;
    copy.fixed_size = val_is_text(t) ? 0 : uint16_t(data.size());
    if (copy.fixed_size != 0) {
      std::copy(data.begin(), data.end(), copy.fixed.begin());
    } else {
      copy.text.assign(data.begin(), data.end());
    }
  };
  // Nothing is pushed or popped while the entries are read.
  AddressSpace& mem = in.memory();
  for (uint32_t e : in.top_entries(n)) {
    const FarPtr ref = FarPtr::unpack(e);
    // The common argument, a fixed-size Value: its TypeCode and its 8
    // payload bytes inside memory, read once (what take copies of it).
    const uint32_t lin = ref.linear();
    if (args < kStoredArguments && lin >= 2 && lin <= AddressSpace::kSize - 8) {
      const uint8_t* bytes = std::as_const(mem).bytes(lin - 2, 10).data();
      const TypeCode t = le16(bytes);
      const uint16_t size = is_data_type(t) ? fixed_payload_size(t) : 0;
      if (size != 0) {
        ArgumentCopy& copy = args_[args++];
        copy.type = t;
        copy.fixed_size = size;
        std::memcpy(copy.fixed.data(), bytes + 2, 8);
        continue;
      }
    }
    if (values_.type_of(ref) == kListMark) {
      const uint16_t count = mem.read16(ref);
      for (uint16_t k = 0; k < count && args < kStoredArguments; ++k) {
        take(FarPtr::unpack(mem.read32(ref.linear() + 2 + 4u * k)));
      }
    } else {
      take(ref);
    }
  }
  return args;
}

void ProcedureRun::run(Interpreter& in, uint8_t operand) {
  // A recursion that never ends a statement still ends at a signal.
  platform::end_run_if_asked();
  const uint32_t n = operand & 0x7F;
  const bool with_section = (operand & 0x80) != 0;

  const size_t args = take_arguments(in, n);
  // The names are taken before the arguments are stored (they may be the
  // Values of Variables that the arguments move or replace). The names of
  // the last run again need no copy.
  const FarPtr section_ref = in.peek_ptr(n);
  const FarPtr block_ref = with_section ? in.peek_ptr(n + 1) : FarPtr{};
  const bool same_names = pool_.same_procedure_names(section_ref, block_ref, with_section);
  CodePool::BlockName section, block;
  if (!same_names) {
    section = CodePool::block_name_of(values_, section_ref);
    if (with_section) block = CodePool::block_name_of(values_, block_ref);
  }

  CallFrames& frames = control_.frames();
  frames.raise_argument_level();
  const unsigned level = unsigned(frames.argument_level());
  for (size_t k = 0; k < args; ++k) arguments_.replace(unsigned(k + 1), level, args_[k].type, args_[k].data());

  CodeAddress code;
  try {
    code = same_names ? pool_.resolve_remembered_procedure() : pool_.resolve_procedure(section, block, with_section);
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
