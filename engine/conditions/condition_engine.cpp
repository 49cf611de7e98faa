#include "engine/conditions/condition_engine.h"

#include <algorithm>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_info.h"
#include "core/opcode_table.h"
#include "core/variables.h"
#include "engine/catalog.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_program.h"
#include "engine/conditions/in_list_search.h"
#include "engine/conditions/row_columns.h"
#include "engine/engine_reporter.h"
#include "values/comparison.h"
#include "values/conversion.h"
#include "values/operator_tables.h"
#include "values/parse.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint32_t kScratchBytes = 4096 + 16;

bool aborted(uint32_t r) { return r == kAbortedCode1 || r == kAbortedCode2; }

}  // namespace

ConditionEngine::ConditionEngine(Interpreter& interpreter, ControlFlow& control, ValueSpace& values,
                                 VariableStore& variables, const Catalog& catalog, EngineReporter& reporter)
    : in_(interpreter), control_(control), values_(values), variables_(variables), catalog_(catalog),
      reporter_(reporter) {
  auto seg = values_.mem().allocate_bytes(kScratchBytes);
  if (!seg) throw FatalError(58);
  scratch_ = FarPtr{*seg, 0};
}

ConditionEngine::~ConditionEngine() { values_.mem().free(scratch_.seg); }

// --- evaluation -----------------------------------------------------------------

uint32_t ConditionEngine::run_part(const WhereClause& clause, uint16_t operand) {
  values_.mem().write16(clause.code.plus(cond::kEntryOperand), operand);
  if (clause.record.size() > 0) const_cast<RecordArray&>(clause.record).rewind();
  return control_.evaluate(clause.code.plus(cond::kEntryJump));
}

void ConditionEngine::record_run(WhereClause& clause) {
  clause.record.clear();
  cx_.mode = ReplayMode::kRecord;
  cx_.record = &clause.record;
  cx_.record_overflow = false;
  const int16_t pending = control_.pending_error();
  in_.set_condition_analysis(true);
  bool ok = true;
  try {
    if (clause.entry_jump != condop::kJumpCountOnly && aborted(run_part(clause, cond::kRowPartJump))) ok = false;
    if (ok && clause.entry_jump != condop::kJumpRowOnly && aborted(run_part(clause, clause.count_offset))) ok = false;
  } catch (...) {
    in_.set_condition_analysis(false);
    throw;
  }
  in_.set_condition_analysis(false);
  // An abort of the record run (a plain variable fetch, a full record array,
  // any error) leaves the selection in plain mode; the real evaluation below
  // then meets the error itself, if it is one.
  clause.mode = ok && !cx_.record_overflow ? ReplayMode::kReplay : ReplayMode::kPlain;
  // What an aborted record run left pending is not the statement's: the
  // real evaluation reports its own errors.
  if (clause.mode == ReplayMode::kPlain) control_.set_pending_error(pending);
}

void ConditionEngine::request_replay(WhereClause& clause) {
  if (!clause.replay_allowed || !clause.in_definitions.empty()) return;
  clause.replay_requested = true;
}

[[gnu::always_inline]] inline bool ConditionEngine::compiled_form_applies(const WhereClause& clause,
                                                                       const TableInfo& table,
                                                                       int16_t data_length) const {
  const ConditionProgram& p = *clause.program;
  if (!host_conditions_ || table.table_number != p.table() || cx_.watch || in_.condition_analysis()) return false;
  // Room for all that an interpreted run could take, so that running out
  // stays the interpreter's fatal error.
  const ScratchArena& arena = values_.arena();
  // A note's temporary: its characters (at most the row) rounded up to even.
  const uint32_t notes = p.note_references() * (uint32_t(data_length > 0 ? data_length : 0) + 1);
  if (control_.frames().depth() + 1 + p.nesting() >= CallFrames::kMaxDepths || in_.stack_room() < p.stack_entries() ||
      arena.count() + p.temporaries() >= uint32_t(ScratchArena::kMaxLive) ||
      arena.used_bytes() + p.temporary_bytes() + notes >= arena.size())
    return false;
  // The settings the constants were prepared under.
  return values_.settings().currency_decimals == p.currency_decimals() && p.forms_hold(values_.settings());
}

namespace {

// A counted row raises the ordinal and lowers a positive remaining-rows
// counter: kNoRowLimit and kCountLast are marks, not counts.
RowVerdict count_row(WhereClause& clause, int32_t& ordinal, bool accepted) {
  ++ordinal;
  if (clause.remaining > 0) --clause.remaining;
  return accepted ? RowVerdict::kAccepted : RowVerdict::kRejected;
}

}  // namespace

RowVerdict ConditionEngine::evaluate_condition(WhereClause& clause, const TableInfo& table, FarPtr row,
                                              int16_t data_length, int32_t& ordinal) {
  // The common case: a compiled form for every part, which decides the row.
  if (clause.program_built && clause.program && clause.program->complete() &&
      compiled_form_applies(clause, table, data_length)) {
    switch (clause.program->decide(clause.program->row(row, data_length, ordinal))) {
      case RowDecision::kRejected: return RowVerdict::kRejected;
      case RowDecision::kAccepted: return count_row(clause, ordinal, true);
      case RowDecision::kCountRejected: return count_row(clause, ordinal, false);
      case RowDecision::kInterpret: break;
    }
  }
  return evaluate_row(clause, table, row, data_length, ordinal);
}

RowVerdict ConditionEngine::evaluate_row(WhereClause& clause, const TableInfo& table, FarPtr row,
                                        int16_t data_length, int32_t& ordinal) {
  if (clause.replay_requested && !clause.evaluated_any) {
    Scope scope(cx_, &table, row, data_length, ordinal, &clause.in_values);
    record_run(clause);
  }
  clause.evaluated_any = true;
  if (!clause.program_built) {
    clause.program_built = true;
    clause.program = ConditionProgram::build(values_, catalog_, clause, table.table_number);
  }
  const ConditionProgram* program =
      clause.program && compiled_form_applies(clause, table, data_length) ? clause.program.get() : nullptr;
  const ProgramRow host_row = program ? program->row(row, data_length, ordinal) : ProgramRow{};

  // The interpreter's context is set up only for a part the compiled form does
  // not decide; it is put back when the evaluation ends.
  std::optional<Scope> scope;
  auto interpreted = [&](uint16_t operand) {
    if (!scope) {
      scope.emplace(cx_, &table, row, data_length, ordinal, &clause.in_values);
      cx_.mode = clause.mode;
      cx_.record = clause.mode == ReplayMode::kPlain ? nullptr : &clause.record;
    }
    return run_part(clause, operand);
  };

  if (clause.entry_jump != condop::kJumpCountOnly) {
    uint32_t r = program && program->has_row_part() ? program->run_row_part(host_row) : kPartUndecided;
    if (r == kPartUndecided) r = interpreted(cond::kRowPartJump);
    if (aborted(r)) return RowVerdict::kFailed;
    if (r == kConditionNotSatisfied) return RowVerdict::kRejected;
  }
  bool accepted = true;
  if (clause.entry_jump != condop::kJumpRowOnly) {
    uint32_t r = program && program->has_count_part() ? program->run_count_part(host_row) : kPartUndecided;
    if (r == kPartUndecided) r = interpreted(clause.count_offset);
    if (aborted(r)) return RowVerdict::kFailed;
    accepted = r == kConditionSatisfied;
  }
  return count_row(clause, ordinal, accepted);
}

std::optional<RowValue> ConditionEngine::evaluate_on_row(uint16_t expected, std::span<const uint8_t> block,
                                                       const TableInfo& table, FarPtr row, int16_t data_length) {
  if (block.size() < 3 || block.size() > kScratchBytes - 16) return std::nullopt;
  // The block runs at the start of a paragraph of its own, where the offsets
  // its constants are addressed by hold.
  values_.mem().copy_in(scratch_.linear(), block);
  CallFrames& frames = control_.frames();
  if (expected != 0) frames.set_type_context(uint8_t(expected));
  uint32_t r;
  {
    Scope scope(cx_, &table, row, data_length, cx_.ordinal, nullptr);
    cx_.mode = ReplayMode::kPlain;
    cx_.record = nullptr;
    r = control_.evaluate(scratch_.plus(cond::kExpressionEntry));
  }
  frames.set_type_context(CallFrames::kNoTypeContext);
  if (aborted(r)) return std::nullopt;
  FarPtr v = FarPtr::unpack(r);
  if (v.seg == 0) return std::nullopt;  // a condition code, not a Value
  RowValue out;
  out.type = values_.type_of(v);
  if (!is_data_type(out.type)) return std::nullopt;
  if (expected != 0) {
    bool ok;
    switch (out.type) {
      case kInteger: case kReal: case kCurrency: case kDouble:
        ok = expected != kDate && expected != kTime;
        break;
      case kText: ok = true; break;
      case kDate: ok = expected == kText || expected == kDate || expected == kNote; break;
      case kTime: ok = expected == kText || expected == kTime || expected == kNote; break;
      default: ok = expected == kText || expected == kNote; break;
    }
    if (!ok) {
      reporter_.set_message_parameter(type_name(expected), 0);
      reporter_.set_pending_error(kErrorResultType);
      return std::nullopt;
    }
  }
  out.data = val_is_text(out.type) ? v.plus(2) : v;
  out.length = values_.length(v);
  return out;
}

uint32_t ConditionEngine::build_sample_row(int16_t table, std::span<uint8_t> buffer) const {
  std::fill(buffer.begin(), buffer.end(), 0);
  if (table < 0 || table >= catalog_.table_count()) return 0;
  TableInfo t = catalog_.get_table_info(table);
  uint32_t end = 0;
  std::vector<ColumnInfo> notes;
  for (int k = 0; k < t.column_count; ++k) {
    ColumnInfo c = catalog_.get_column_info(catalog_.table_column(table, k));
    uint16_t type = c.abs_type();
    uint32_t size = type == kText ? c.size : 4;
    if (c.offset + size > buffer.size()) continue;
    uint8_t* slot = buffer.data() + c.offset;
    switch (type) {
      case kDate: put_le32(slot, 2154931); break;
      case kText: std::fill(slot, slot + c.size, uint8_t('E')); break;
      case kNote: notes.push_back(c); break;
      default: break;  // zeros: INTEGER, REAL and TIME 0, CURRENCY and DOUBLE 0.0
    }
    // Behind the last column: its slot, counted as 8 bytes unless TEXT.
    if (k == t.column_count - 1) end = c.offset + (type == kText ? c.size : 8u);
  }
  uint32_t at = (end + 1) & ~1u;
  for (const ColumnInfo& c : notes) {
    if (at + 2 > buffer.size()) break;
    uint8_t* slot = buffer.data() + c.offset;
    put_le16(slot, uint16_t(at / 2 + 1));
    put_le16(slot + 2, 1);
    buffer[at] = 'N';
    at += 2;
  }
  return std::min<uint32_t>(std::max(at, end), uint32_t(buffer.size()));
}

// --- IN lists at evaluation --------------------------------------------------------

FarPtr ConditionEngine::in_list_test(uint8_t list, FarPtr operand, bool negate) {
  const InValueLists* lists = cx_.in_lists;
  if (!lists || list == 0 || list > lists->lists.size()) control_.abort_evaluation(1, kErrorEvaluationAborted);
  const InValueList& l = lists->lists[list - 1];
  const bool found = in_list_holds(values_.settings(), *lists, l, values_.type_of(operand), values_.data(operand),
                                   values_.is_null(operand));
  return values_.condition(found != negate);
}

namespace {

bool op_in(Interpreter& in, void* c, bool negate) {
  auto& e = *static_cast<ConditionEngine*>(c);
  uint8_t list = in.fetch_u8();
  FarPtr operand = in.peek_ptr();
  in.replace_top(e.in_list_test(list, operand, negate));
  return false;
}

// The COUNT comparisons: the ordinal of the row being evaluated against the
// operand, by the relation the selector names.
template <uint8_t kSelector>
bool op_count(Interpreter& in, void* c) {
  auto& e = *static_cast<ConditionEngine*>(c);
  FarPtr operand = in.peek_ptr();
  in.replace_top(op_row_counter_compare(e.values(), &e.context(), kSelector, operand));
  return false;
}

}  // namespace

void install_in_list_opcodes(OpcodeTable& table, ConditionEngine& engine) {
  table.install(condop::kIn, [](Interpreter& in, void* c) { return op_in(in, c, false); }, &engine);
  table.install(condop::kNotIn, [](Interpreter& in, void* c) { return op_in(in, c, true); }, &engine);
  // The COUNT instructions read the ordinal of the condition's own context,
  // so they are bound here, to the engine that keeps it (this replaces the
  // value opcodes' binding, whose row counter would otherwise have to be
  // wired to the same context).
  table.install(Op::RCEQ, op_count<kSelEq>, &engine);
  table.install(Op::RCGE, op_count<kSelGe>, &engine);
  table.install(Op::RCGT, op_count<kSelGt>, &engine);
  table.install(Op::RCLT, op_count<kSelLt>, &engine);
  table.install(Op::RCLE, op_count<kSelLe>, &engine);
  table.install(condop::kNotEqualCount, op_count<kSelNe>, &engine);
}

}  // namespace marlin
