// The index analysis: which comparison item of a condition an index can
// serve, and of several, the one whose values look the most selective.
#include <algorithm>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "engine/catalog.h"
#include "engine/compare_slots.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_engine.h"
#include "engine/index/index_keys.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

// The right operand's values as slots of the column's type, the keys of an
// index lookup; false when one is no data value, does not convert, or is a
// text with a wildcard in it.
bool ConditionEngine::operands_as_keys(std::span<const FarPtr> operands, const ColumnInfo& col, uint16_t slot_size,
                                       std::vector<std::vector<uint8_t>>& keys) const {
  const Settings& settings = values_.settings();
  const uint16_t type = col.abs_type();
  for (FarPtr v : operands) {
    TypeCode vt = values_.type_of(v);
    if (!is_data_type(vt)) return false;
    auto data = values_.data(v);
    std::vector<uint8_t> slot(std::max<uint16_t>(slot_size, 8), 0);
    if (convert_to_slot(values_.forms(), vt, type, data, slot, type == kText ? -int(slot_size) : slot_size) != 0)
      return false;
    slot.resize(slot_size);
    if (val_is_text(type)) {
      uint16_t n = std::min<uint16_t>(slot_size, uint16_t(col.length > 0 ? col.length : 0));
      for (uint16_t k = 0; k < n; ++k)
        if (slot[k] == settings.multi_wildcard || slot[k] == settings.single_wildcard) return false;
    }
    keys.push_back(std::move(slot));
  }
  return true;
}

int16_t ConditionEngine::choose_index_condition(WhereClause& clause, const TableInfo& table) {
  clause.index_column = -1;
  clause.index = {};
  struct Candidate {
    int16_t column;
    IndexCondition condition;
    uint32_t estimate = 0;
  };
  std::vector<Candidate> candidates;
  const Settings& settings = values_.settings();
  const uint16_t length = values_.mem().read16(clause.code);

  // Right operands run against the table's sample row, so that a column
  // they name is found (and seen by the watch) rather than read as text.
  std::vector<uint8_t> sample(kSampleRowBytes);
  const uint32_t sample_length = build_sample_row(table.table_number, sample);
  bool sample_placed = false;

  for (const ConditionRecord& rec : clause.records) {
    if (rec.opcode != condop::kEqual && rec.opcode != condop::kBetween && rec.opcode != condop::kFails) continue;
    ColumnLookup lc = catalog_.find_column(std::string_view(rec.column), table.table_number);
    if (!lc.found) continue;
    ColumnInfo col = catalog_.get_column_info(lc.column);
    bool indexed = index_probe_ ? index_probe_(col) : col.index_anchor != 0;
    if (!indexed) continue;
    const uint16_t type = col.abs_type();
    // A tolerance makes equality of REAL and DOUBLE inexact.
    if ((type == kReal || type == kDouble) && !settings.tolerance_is_zero) continue;
    if (rec.opcode == condop::kBetween && !key_order_is_value_order(col.type, col.length)) continue;

    Candidate cand{lc.column, {}, 0};
    const uint16_t slot_size = type == kText ? col.size : fixed_payload_size(type);
    if (rec.opcode == condop::kFails) {
      cand.condition.operator_code = 3;
      cand.condition.low.assign(slot_size, 0);
      write_null_marker(cand.condition.low);
      candidates.push_back(std::move(cand));
      continue;
    }
    cand.condition.operator_code = rec.opcode == condop::kEqual ? 3 : 19;

    // The right operand alone: its code copied behind the clause's code (so
    // that its constants keep their offsets), ending with 167 for BETWEEN
    // (both bounds) or 193, run with the watch on. An operand that reads a
    // column of the row cannot serve as a key.
    if (2u + length + rec.right_length + 1 > 2 * cond::kCodeArea) continue;
    std::vector<uint8_t> right(rec.right_length);
    values_.mem().copy_out(clause.code.plus(rec.right_start).linear(), right);
    FarPtr at = clause.code.plus(2 + length);
    std::vector<uint8_t> saved(right.size() + 1);
    values_.mem().copy_out(at.linear(), saved);
    values_.mem().copy_in(at.linear(), right);
    values_.mem().write8(at.plus(int(right.size())), rec.opcode == condop::kBetween ? 167 : condop::kReturnTop);
    control_.frames().set_type_context(uint8_t(type));
    cx_.watch = true;
    cx_.seen = false;
    if (!sample_placed) {
      values_.mem().copy_in(scratch_.linear(), sample);
      sample_placed = true;
    }
    uint32_t r;
    {
      Scope scope(cx_, &table, scratch_, int16_t(sample_length), cx_.ordinal, nullptr);
      cx_.mode = ReplayMode::kPlain;
      cx_.record = nullptr;
      r = control_.evaluate(at);
    }
    bool seen = cx_.seen;
    cx_.watch = cx_.seen = false;
    control_.frames().set_type_context(CallFrames::kNoTypeContext);
    values_.mem().copy_in(at.linear(), saved);
    if (r == kAbortedCode1 || r == kAbortedCode2 || seen || FarPtr::unpack(r).seg == 0) continue;

    std::vector<FarPtr> operands;
    if (rec.opcode == condop::kBetween) {
      FarPtr pair = FarPtr::unpack(r);
      operands = {FarPtr::unpack(values_.mem().read32(pair)), FarPtr::unpack(values_.mem().read32(pair.plus(4)))};
    } else {
      operands = {FarPtr::unpack(r)};
    }
    std::vector<std::vector<uint8_t>> keys;
    if (!operands_as_keys(operands, col, slot_size, keys)) continue;
    cand.condition.low = keys[0];
    if (keys.size() > 1) cand.condition.high = keys[1];
    candidates.push_back(std::move(cand));
  }
  if (candidates.empty()) return -1;

  size_t chosen = 0;
  if (clause.records.size() > 1) {
    for (Candidate& c : candidates) {
      uint32_t e = 0;
      if (table.row_count >= 4 && estimate_reader_) {
        ColumnInfo col = catalog_.get_column_info(c.column);
        EstimateRows rows = estimate_reader_(table, c.column, 6);
        if (!rows.first.empty()) {
          if (rows.last && compare_slots(col.type, rows.first[0], *rows.last) == kSlotsEqual) e |= 3;
          for (size_t k = 1; k < rows.first.size(); ++k)
            if (compare_slots(col.type, rows.first[k - 1], rows.first[k]) == kSlotsEqual) ++e;
        }
      }
      if (c.condition.operator_code == 19) e |= 3;
      c.estimate = e;
    }
    for (size_t k = 1; k < candidates.size(); ++k)
      if (candidates[k].estimate < candidates[chosen].estimate) chosen = k;
  }
  clause.index = candidates[chosen].condition;
  clause.index_column = candidates[chosen].column;
  return clause.index_column;
}

}  // namespace marlin
