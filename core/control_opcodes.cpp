#include "core/control_opcodes.h"

#include <array>

#include "core/compiled_sequences.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_info.h"
#include "platform/signals.h"

namespace marlin {

// Condition codes. Wherever the result of a code sequence is tested (88, 89,
// 243, 254 and the parts of a compiled condition) 2 means "satisfied" and 1
// "not satisfied". 173 returns 1 for TRUE and 2 otherwise, which is what makes
// it the negating end of a condition. Each opcode below does exactly what its
// own definition says; the names "true" and "false" that are sometimes given
// to the codes 1 and 2 carry no behaviour.

ControlOpcodes::ControlOpcodes(ValueSpace& values) : values_(values) {
  auto seg = values_.mem().allocate_bytes(8);
  if (!seg) throw RunFailure("no memory for the interpreter's two-entry record");
  pair_record_ = FarPtr{*seg, 0};
}

ControlOpcodes::~ControlOpcodes() { values_.mem().free(pair_record_.seg); }

namespace {

ControlOpcodes& state(void* context) { return *static_cast<ControlOpcodes*>(context); }

// The first payload word of a condition Value: 1 TRUE, 0 FALSE.
uint16_t payload_word(Interpreter& in, FarPtr ref) { return in.memory().read16(ref); }

bool return_with(Interpreter& in, uint32_t result) {
  in.set_result(result);
  return true;
}

// --- jumps ---

// A loop that never reaches the end of a statement never polls the keyboard,
// so a jump that does not go forward asks for a termination request itself:
// one load and a compare, only on the way back.
inline void end_run_if_asked_on_the_way_back(uint16_t target, uint16_t opcode_at) {
  if (target <= opcode_at) platform::end_run_if_asked();
}

bool relative_jump(Interpreter& in, void*) {
  // Relative to the opcode itself, wrapping at 16 bits within the segment.
  uint16_t opcode_at = uint16_t(in.ip().off - 1);
  uint16_t j = in.fetch_u16();
  const uint16_t target = uint16_t(opcode_at + j);
  end_run_if_asked_on_the_way_back(target, opcode_at);
  in.jump_to_offset(target);
  return false;
}

bool absolute_jump(Interpreter& in, void*) {
  uint16_t opcode_at = uint16_t(in.ip().off - 1);
  const uint16_t target = in.fetch_u16();
  end_run_if_asked_on_the_way_back(target, opcode_at);
  in.jump_to_offset(target);
  return false;
}

bool conditional_branch(Interpreter& in, void*) {
  uint16_t opcode_at = uint16_t(in.ip().off - 1);
  uint16_t target = in.fetch_u16();
  end_run_if_asked_on_the_way_back(target, opcode_at);
  // The sequence's address stays on the stack; the nested call's region lies
  // above it and the return point saved is the instruction after the operand.
  // Its compiled form, when it has one whose guards hold, gives the result
  // the nested evaluation would.
  const FarPtr code = in.peek_ptr();
  CompiledSequences* compiled = in.compiled();
  uint32_t result = compiled ? compiled->run_tested(code) : 0;
  if (result == 0) result = in.control().evaluate(code);
  if (result != kConditionSatisfied) in.jump_to_offset(target);
  in.control().abort_prompt();  // only asks when the interrupt check is on and a key waits
  return false;
}

// --- constants and inline data ---

// A statement that starts with a constant may have a compiled form, which
// then runs the whole statement. (Its stack region need not be empty: the
// sequence address a TEST leaves stays until the next command empties it.)
bool run_compiled_statement(Interpreter& in) {
  CompiledSequences* compiled = in.compiled();
  if (!compiled) return false;
  const FarPtr start{in.ip().seg, uint16_t(in.ip().off - 1)};
  return !compiled->known_uncompiled(start, in.entry_offset()) && compiled->run_statement(start);
}

bool push_entry_constant(Interpreter& in, void*) {
  if (run_compiled_statement(in)) return false;
  uint16_t w = in.fetch_u16();
  in.push(FarPtr{in.ip().seg, uint16_t(w + in.entry_offset())});
  return false;
}

bool push_segment_constant(Interpreter& in, void*) {
  if (run_compiled_statement(in)) return false;
  uint16_t w = in.fetch_u16();
  in.push(FarPtr{in.ip().seg, w});
  return false;
}

bool push_inline_data(Interpreter& in, void*) {
  uint16_t w = in.fetch_u16();
  in.push(in.ip());
  in.skip(w);
  return false;
}

bool push_inline_data_even(Interpreter& in, void*) {
  uint16_t w = in.fetch_u16();
  FarPtr data = in.ip();
  // The data was placed after a pad byte when it would begin at an odd
  // offset; the instruction's length does not change either way.
  in.push(FarPtr{data.seg, uint16_t((data.off + 1) & ~1u)});
  in.skip(w);
  return false;
}

// TRUE, FALSE, the interpreter's INTEGER zero, the NULL TEXT: shared
// constants, pushed by reference.
template <FarPtr (ValueSpace::*kConstant)() const>
bool push_constant(Interpreter& in, void* c) {
  in.push((state(c).values().*kConstant)());
  return false;
}

bool push_small_integer(Interpreter& in, void* c) {
  uint8_t b = in.fetch_u8();
  in.push(state(c).values().new_integer(b));
  return false;
}

// --- returns ---

bool return_top(Interpreter& in, void*) { return return_with(in, in.pop()); }

// The result of these is not defined; callers that end sequences with them
// ignore it.
bool return_plain(Interpreter& in, void*) { return return_with(in, 0); }

bool return_evaluated(Interpreter& in, void*) { return return_with(in, in.control().evaluate(in.peek_ptr())); }

bool return_pair(Interpreter& in, void* c) {
  FarPtr record = state(c).pair_record();
  uint32_t top = in.pop();
  uint32_t older = in.pop();
  in.memory().write32(record, older);
  in.memory().write32(record.plus(4), top);
  return return_with(in, record.packed());
}

bool return_negated(Interpreter& in, void*) {
  return return_with(in, payload_word(in, in.pop_ptr()) == 1 ? kConditionNotSatisfied : kConditionSatisfied);
}

bool return_unless_false(Interpreter& in, void*) {
  return return_with(in, payload_word(in, in.pop_ptr()) == 0 ? kConditionNotSatisfied : kConditionSatisfied);
}

bool return_satisfied(Interpreter& in, void*) { return return_with(in, kConditionSatisfied); }

// AND to ORNOT: while a condition is being analysed (recorded or replayed) the
// part is not decided here: its entry is dropped and the code goes on.
template <uint16_t kWord, uint32_t kResult>
bool return_if_condition(Interpreter& in, void*) {
  FarPtr ref = in.pop_ptr();
  if (in.condition_analysis()) return false;
  if (payload_word(in, ref) == kWord) return return_with(in, kResult);
  return false;
}

// --- nested evaluation ---

bool evaluate_to_condition(Interpreter& in, void* c) {
  FarPtr code = in.pop_ptr();
  uint32_t result = in.control().evaluate(code);
  ValueSpace& values = state(c).values();
  switch (result) {
    case kConditionSatisfied:
      in.push(values.true_value());
      break;
    case kConditionNotSatisfied:
      in.push(values.false_value());
      break;
    case kAbortedCode1:
      // The inner evaluate has stored the pending ErrorCode already.
      throw AbortEvaluation(1);
    case kAbortedCode2:
      throw AbortEvaluation(2);
    default:
      in.push(result);
  }
  return false;
}

// --- statements and the run ---

bool no_operation(Interpreter&, void*) { return false; }

bool end_statement(Interpreter& in, void*) {
  in.control().end_of_statement();
  return false;
}

bool end_the_run(Interpreter&, void*) { throw EndOfRun(0); }

bool abort_with_error(Interpreter& in, void*) { in.control().abort_evaluation(1, kErrorEvaluationAborted); }

bool no_function(Interpreter&, void*) { throw FatalError(fatal::kNoFunction); }

// --- what this system does not have ---

// Absent commands have no operand bytes of their own (none are defined for
// them), so a command skipped by the read-only test goes on at the next byte.
template <uint8_t kGuard>
bool absent_command(Interpreter& in, void*) {
  if (kGuard != guard::kNone && !in.guard_command(kGuard)) return false;
  throw FatalError(fatal::kAbsentCommand);
}

// DRIVE and PATH would give texts, DISKSP and FILE numbers; with no service
// behind them they give the null of that type, with the stack effect fixed
// (215, 216 push one entry; 217, 218 replace their operand).
bool replace_with_null_integer(Interpreter& in, void* c) {
  ValueSpace& values = state(c).values();
  values.release(in.peek_ptr());
  in.replace_top(values.null_value(kInteger));
  return false;
}

}  // namespace

bool is_absent_command(uint8_t op) { return opcode_info(op).kind == OpcodeKind::Absent; }

uint8_t absent_command_guard(uint8_t op) { return is_absent_command(op) ? opcode_info(op).guard : guard::kNone; }

void install_control_opcodes(OpcodeTable& table, ControlOpcodes& st) {
  void* c = &st;
  for (Op op : {Op::JMP, Op::JMP2, Op::JMP3}) table.install(op, relative_jump, c);
  table.install(Op::GOTO, absolute_jump, c);
  table.install(Op::TEST, conditional_branch, c);

  // The dispatch loop pushes these itself where it can (OpKind); the
  // handlers do the rest: a compiled statement's probe, an operand that
  // wraps at the segment's end, a full stack.
  table.install(Op::CONST, push_entry_constant, c, OpKind::kEntryConstant);
  table.install(Op::CONSTA, push_segment_constant, c, OpKind::kSegmentConstant);
  table.install(Op::DATA, push_inline_data, c, OpKind::kInlineData);
  table.install(Op::DATAE, push_inline_data_even, c, OpKind::kInlineDataEven);
  table.install(Op::TRUE, push_constant<&ValueSpace::true_value>, c);
  table.install(Op::TRUE2, push_constant<&ValueSpace::true_value>, c);
  table.install(Op::FALSE, push_constant<&ValueSpace::false_value>, c);
  table.install(Op::ZERO, push_constant<&ValueSpace::interpreter_zero>, c);
  table.install(Op::NULLT, push_constant<&ValueSpace::null_text>, c);
  table.install(Op::INT8, push_small_integer, c);

  table.install(Op::POPRET, return_top, c);
  table.install(Op::RET, return_plain, c);
  table.install(Op::RET2, return_plain, c);
  table.install(Op::EVALRET, return_evaluated, c);
  table.install(Op::PAIR, return_pair, c);
  table.install(Op::NOT, return_negated, c);
  table.install(Op::COND, return_unless_false, c);
  table.install(Op::SAT, return_satisfied, c);
  table.install(Op::SAT2, return_satisfied, c);
  table.install(Op::AND, return_if_condition<0, kConditionNotSatisfied>, c);
  table.install(Op::OR, return_if_condition<1, kConditionSatisfied>, c);
  table.install(Op::ANDNOT, return_if_condition<1, kConditionNotSatisfied>, c);
  table.install(Op::ORNOT, return_if_condition<0, kConditionSatisfied>, c);
  table.install(Op::EVAL, evaluate_to_condition, c);

  table.install(Op::NOP, no_operation, c);
  table.install(Op::EOS, end_statement, c);
  table.install(Op::END, end_the_run, c);
  table.install(Op::TYPEERR, abort_with_error, c);
  table.install(Op::BAD, no_function, c);
  table.install(Op::BAD2, no_function, c);

  for (int op = 0; op < 256; ++op) {
    if (!is_absent_command(uint8_t(op))) continue;
    switch (absent_command_guard(uint8_t(op))) {
      case guard::kBoth: table.install(uint8_t(op), absent_command<guard::kBoth>, c); break;
      case guard::kNotWhileCommand: table.install(uint8_t(op), absent_command<guard::kNotWhileCommand>, c); break;
      default: table.install(uint8_t(op), absent_command<guard::kNone>, c); break;
    }
  }

  table.install(Op::DRIVE, push_constant<&ValueSpace::null_text>, c);
  table.install(Op::PATH, push_constant<&ValueSpace::null_text>, c);
  table.install(Op::DISKSP, replace_with_null_integer, c);
  table.install(Op::FILE, replace_with_null_integer, c);
}

}  // namespace marlin
