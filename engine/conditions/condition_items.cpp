// Items and right operands of a prepared clause run alone on a row.
#include <algorithm>

#include "core/control_flow.h"
#include "core/opcode_info.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_engine.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

// Copies one piece of the clause's code behind that code and ends it with `terminator`, so that it
// can be entered at the returned offset. The clause's own bytes and its length word stay
// unchanged.
std::optional<uint16_t> place(AddressSpace& mem, WhereClause& clause, uint16_t from, uint16_t length,
                              uint8_t terminator, uint16_t& at) {
  const uint16_t code_length = mem.read16(clause.code);
  // Lifts an `at` that still lies in the clause's code to the first byte behind it. With a length
  // word of 100 that is 102; a 10-byte piece then has entry 102, terminator at 112, and leaves
  // `at` at 113.
  at = std::max<uint16_t>(at, uint16_t(2 + code_length));
  // Summed in 32 bits so that large offsets cannot wrap past the test. The second half refuses a
  // piece whose source range runs beyond the clause's code.
  if (uint32_t(at) + length + 1 > 2 * cond::kCodeArea || uint32_t(from) + length > 2u + code_length)
    return std::nullopt;
  std::vector<uint8_t> code(length);
  mem.copy_out(clause.code.plus(from).linear(), code);
  const uint16_t entry = at;
  mem.copy_in(clause.code.plus(entry).linear(), code);
  mem.write8(clause.code.plus(entry + length), terminator);
  at = uint16_t(entry + length + 1);
  return entry;
}

}  // namespace

std::optional<uint16_t> ConditionEngine::place_item(WhereClause& clause, const ConditionRecord& item, uint16_t& at) {
  // The item ends with its comparison instruction and that instruction's
  // operand bytes.
  const uint16_t op_at = uint16_t(item.right_start + item.right_length);
  uint8_t op[4] = {};
  values_.mem().copy_out(clause.code.plus(op_at).linear(), op);
  auto operand = operand_length(op, sizeof op);
  if (!operand) return std::nullopt;
  // The 1 is the opcode byte itself. With code_start 30, right_start 40, right_length 3 and no
  // operand bytes, the opcode is at 43, the end is 44 and 14 bytes are copied.
  const uint16_t end = uint16_t(op_at + 1 + *operand);
  return place(values_.mem(), clause, item.code_start, uint16_t(end - item.code_start), condop::kReturnTop, at);
}

std::optional<uint16_t> ConditionEngine::place_right_operand(WhereClause& clause, const ConditionRecord& item,
                                                           uint16_t& at) {
  // The comparison is left out, so the run ends with the operand's own value, which evaluate_key
  // converts.
  return place(values_.mem(), clause, item.right_start, item.right_length, condop::kReturnTop, at);
}

RowVerdict ConditionEngine::evaluate_item(const WhereClause& clause, uint16_t entry, const TableInfo& table,
                                         FarPtr row, int16_t length) {
  uint32_t r;
  {
    Scope scope(cx_, &table, row, length, cx_.ordinal, &clause.in_values);
    // Scope's constructor leaves mode and record alone but its destructor puts both back, so they
    // are set only once the scope exists.
    cx_.mode = ReplayMode::kPlain;
    cx_.record = nullptr;
    r = control_.evaluate(clause.code.plus(entry));
  }
  if (r == kAbortedCode1 || r == kAbortedCode2) return RowVerdict::kFailed;
  FarPtr v = FarPtr::unpack(r);
  if (v.seg == 0 || values_.type_of(v) != kCondition) return RowVerdict::kFailed;
  return values_.read_condition(v) ? RowVerdict::kAccepted : RowVerdict::kRejected;
}

std::optional<std::vector<uint8_t>> ConditionEngine::evaluate_key(const WhereClause& clause, uint16_t entry,
                                                                 const ColumnInfo& column, const TableInfo& table,
                                                                 FarPtr row, int16_t length) {
  const uint16_t type = column.abs_type();
  // The operand is run without its column, so the context that converts its text constants is
  // given here and cleared before any return.
  control_.frames().set_type_context(uint8_t(type));
  uint32_t r;
  {
    Scope scope(cx_, &table, row, length, cx_.ordinal, &clause.in_values);
    cx_.mode = ReplayMode::kPlain;
    cx_.record = nullptr;
    r = control_.evaluate(clause.code.plus(entry));
  }
  control_.frames().set_type_context(CallFrames::kNoTypeContext);
  if (r == kAbortedCode1 || r == kAbortedCode2) return std::nullopt;
  FarPtr v = FarPtr::unpack(r);
  if (v.seg == 0) return std::nullopt;
  const TypeCode vt = values_.type_of(v);
  if (!is_data_type(vt)) return std::nullopt;
  const uint16_t slot_size = type == kText ? column.size : fixed_payload_size(type);
  // At least 8 bytes for the conversion; a 4-byte INTEGER key is cut back to 4 below.
  std::vector<uint8_t> slot(std::max<uint16_t>(slot_size, 8), 0);
  if (convert_to_slot(values_.forms(), vt, type, values_.data(v), slot, type == kText ? -int(slot_size) : slot_size) !=
      0)
    return std::nullopt;
  slot.resize(slot_size);
  if (val_is_text(type)) {
    const Settings& settings = values_.settings();
    // Slot bytes beyond the declared length are not searched: for length 3 in a 4-byte slot, only
    // the first three.
    const uint16_t n = std::min<uint16_t>(slot_size, uint16_t(column.length > 0 ? column.length : 0));
    for (uint16_t k = 0; k < n; ++k)
      if (slot[k] == settings.multi_wildcard || slot[k] == settings.single_wildcard) return std::nullopt;
  }
  return slot;
}

}  // namespace marlin
