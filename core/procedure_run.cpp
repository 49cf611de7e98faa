#include "core/procedure_run.h"

#include <algorithm>
#include <utility>

#include "base/little_endian.h"
#include "core/code_pool.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "platform/signals.h"
#include "values/value.h"

namespace marlin {

ProcedureRun::ProcedureRun(VariableStore& store, CodePool& pool, ValueSpace& values, ControlFlow& control)
    : arguments_(store, control.interpreter().memory()), pool_(pool), values_(values), control_(control) {}

[[gnu::always_inline]] inline size_t ProcedureRun::take_arguments(Interpreter& in, uint32_t n) {
  const std::span<const uint32_t> entries = in.top_entries(n);
  // The common arguments, up to nine fixed-size Values: each one's TypeCode
  // and its 8 payload bytes inside memory, read once (what take_in_full
  // copies of it). Anything else takes the full way from the first entry.
  if (n <= kStoredArguments) {
    const uint8_t* const memory = std::as_const(in.memory()).bytes(0, AddressSpace::kSize).data();
    uint32_t k = 0;
    for (; k < n; ++k) {
      const uint32_t lin = FarPtr::unpack(entries[k]).linear();
      if (lin < 2 || lin > AddressSpace::kSize - 8) break;
      const TypeCode t = le16(memory + lin - 2);
      const uint16_t size = is_data_type(t) ? fixed_payload_size(t) : 0;
      if (size == 0) break;
      ArgumentCopy& copy = args_[k];
      copy.type = t;
      copy.fixed_size = size;
      const uint64_t payload = le64(memory + lin);
      put_le64(copy.fixed.data(), size == 4 ? payload & 0xFFFFFFFFu : payload);
    }
    if (k == n) return n;
  }
  return take_in_full(in, entries);
}

size_t ProcedureRun::take_in_full(Interpreter& in, std::span<const uint32_t> entries) {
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
      copy.fixed = {};
      std::copy(data.begin(), data.end(), copy.fixed.begin());
    } else {
      copy.text.assign(data.begin(), data.end());
    }
  };
  // Nothing is pushed or popped while the entries are read.
  AddressSpace& mem = in.memory();
  for (uint32_t e : entries) {
    const FarPtr ref = FarPtr::unpack(e);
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

[[gnu::always_inline]] inline void ProcedureRun::return_to_caller() {
  control_.leave_depth();
  control_.frames().lower_argument_level();
  pool_.restore_caller_block();
  control_.release_statement_temporaries();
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
  for (size_t k = 0; k < args; ++k) {
    const ArgumentCopy& a = args_[k];
    if (a.fixed_size == 0 || !arguments_.replace_in_place(k, level, a.type, a.fixed)) {
      arguments_.replace(unsigned(k + 1), level, a.type, a.data());
    }
  }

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

namespace {

bool op_run_procedure(Interpreter& in, void* context) {
  uint8_t operand = in.fetch_u8();
  in.run_command(guard::kNone, [&] { static_cast<ProcedureRun*>(context)->run(in, operand); });
  return false;
}

}  // namespace

void install_procedure_run(OpcodeTable& table, ProcedureRun& run) { table.install(Op::RUN, op_run_procedure, &run); }

}  // namespace marlin
