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

// A comparison item an index can serve, and how alike its column's first
// values look (the lower, the more selective).
struct ConditionEngine::IndexCandidate {
  int16_t column;
  IndexCondition condition;
  uint32_t estimate = 0;
};

// Right operands run against the table's sample row, so that a column they
// name is found (and seen by the watch) rather than read as text. It is
// built once and placed at the first run.
struct ConditionEngine::SampleRow {
  std::vector<uint8_t> bytes;
  uint32_t length = 0;
  bool placed = false;
};

int16_t ConditionEngine::choose_index_condition(WhereClause& clause, const TableInfo& table) {
  clause.index_column = -1;
  clause.index = {};
  SampleRow sample;
  sample.bytes.resize(kSampleRowBytes);
  sample.length = build_sample_row(table.table_number, sample.bytes);

  std::vector<IndexCandidate> candidates;
  for (const ConditionRecord& rec : clause.records)
    if (std::optional<IndexCandidate> c = index_candidate(clause, rec, table, sample)) candidates.push_back(std::move(*c));
  if (candidates.empty()) return -1;

  const size_t chosen = clause.records.size() > 1 ? most_selective(candidates, table) : 0;
  clause.index = candidates[chosen].condition;
  clause.index_column = candidates[chosen].column;
  return clause.index_column;
}

// The column of an =, BETWEEN or FAILS item when it has an index that can
// serve the comparison.
std::optional<int16_t> ConditionEngine::served_column(const ConditionRecord& rec, const TableInfo& table) const {
  if (rec.opcode != condop::kEqual && rec.opcode != condop::kBetween && rec.opcode != condop::kFails)
    return std::nullopt;
  ColumnLookup lc = catalog_.find_column(std::string_view(rec.column), table.table_number);
  if (!lc.found) return std::nullopt;
  ColumnInfo col = catalog_.get_column_info(lc.column);
  bool indexed = index_probe_ ? index_probe_(col) : col.index_anchor != 0;
  if (!indexed) return std::nullopt;
  const uint16_t type = col.abs_type();
  // A tolerance makes equality of REAL and DOUBLE inexact.
  if ((type == kReal || type == kDouble) && !values_.settings().tolerance_is_zero) return std::nullopt;
  if (rec.opcode == condop::kBetween && !key_order_is_value_order(col.type, col.length)) return std::nullopt;
  return lc.column;
}

// The item as an index condition: FAILS looks up the null key, = and
// BETWEEN the keys of their right operand's values.
std::optional<ConditionEngine::IndexCandidate> ConditionEngine::index_candidate(WhereClause& clause,
                                                                                const ConditionRecord& rec,
                                                                                const TableInfo& table,
                                                                                SampleRow& sample) {
  const std::optional<int16_t> column = served_column(rec, table);
  if (!column) return std::nullopt;
  const ColumnInfo col = catalog_.get_column_info(*column);
  const uint16_t type = col.abs_type();
  const uint16_t slot_size = type == kText ? col.size : fixed_payload_size(type);
  IndexCandidate cand{*column, {}, 0};
  if (rec.opcode == condop::kFails) {
    cand.condition.operator_code = kIndexEqual;
    cand.condition.low.assign(slot_size, 0);
    write_null_marker(cand.condition.low);
    return cand;
  }
  cand.condition.operator_code = rec.opcode == condop::kEqual ? kIndexEqual : kIndexBetween;
  std::optional<std::vector<FarPtr>> operands = right_operand_values(clause, rec, table, type, sample);
  if (!operands) return std::nullopt;
  std::vector<std::vector<uint8_t>> keys;
  if (!operands_as_keys(*operands, col, slot_size, keys)) return std::nullopt;
  cand.condition.low = keys[0];
  if (keys.size() > 1) cand.condition.high = keys[1];
  return cand;
}

// The right operand alone: its code copied behind the clause's code (so
// that its constants keep their offsets), ending with PAIR for BETWEEN
// (both bounds) or POPRET, run in the column's type context with the watch
// on. Nothing when the run aborts or gives no value, or when the operand
// reads a column of the row, which cannot serve as a key.
std::optional<std::vector<FarPtr>> ConditionEngine::right_operand_values(WhereClause& clause,
                                                                         const ConditionRecord& rec,
                                                                         const TableInfo& table, uint16_t type,
                                                                         SampleRow& sample) {
  const uint16_t length = values_.mem().read16(clause.code);
  if (2u + length + rec.right_length + 1 > 2 * cond::kCodeArea) return std::nullopt;
  std::vector<uint8_t> right(rec.right_length);
  values_.mem().copy_out(clause.code.plus(rec.right_start).linear(), right);
  FarPtr at = clause.code.plus(2 + length);
  std::vector<uint8_t> saved(right.size() + 1);
  values_.mem().copy_out(at.linear(), saved);
  values_.mem().copy_in(at.linear(), right);
  const bool between = rec.opcode == condop::kBetween;
  values_.mem().write8(at.plus(int(right.size())), between ? op_byte(Op::PAIR) : condop::kReturnTop);
  control_.frames().set_type_context(uint8_t(type));
  cx_.watch = true;
  cx_.seen = false;
  if (!sample.placed) {
    values_.mem().copy_in(scratch_.linear(), sample.bytes);
    sample.placed = true;
  }
  uint32_t r;
  {
    Scope scope(cx_, &table, scratch_, int16_t(sample.length), cx_.ordinal, nullptr);
    cx_.mode = ReplayMode::kPlain;
    cx_.record = nullptr;
    r = control_.evaluate(at);
  }
  bool seen = cx_.seen;
  cx_.watch = cx_.seen = false;
  control_.frames().set_type_context(CallFrames::kNoTypeContext);
  values_.mem().copy_in(at.linear(), saved);
  if (r == kAbortedCode1 || r == kAbortedCode2 || seen || FarPtr::unpack(r).seg == 0) return std::nullopt;
  if (!between) return std::vector<FarPtr>{FarPtr::unpack(r)};
  FarPtr pair = FarPtr::unpack(r);
  return std::vector<FarPtr>{FarPtr::unpack(values_.mem().read32(pair)),
                             FarPtr::unpack(values_.mem().read32(pair.plus(4)))};
}

// Of several candidates, the first with the lowest estimate: one point for
// each of the column's first values (up to six) equal to the one before,
// and at least 3 when the first equals the last or for a BETWEEN. Without
// an estimate reader, or in a table of fewer than four rows, only BETWEEN
// counts.
size_t ConditionEngine::most_selective(std::vector<IndexCandidate>& candidates, const TableInfo& table) const {
  for (IndexCandidate& c : candidates) {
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
    if (c.condition.operator_code == kIndexBetween) e |= 3;
    c.estimate = e;
  }
  size_t chosen = 0;
  for (size_t k = 1; k < candidates.size(); ++k)
    if (candidates[k].estimate < candidates[chosen].estimate) chosen = k;
  return chosen;
}

}  // namespace marlin
