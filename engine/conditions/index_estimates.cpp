/*
 * Samples a column's slots from the row file for index estimates: the first live rows going
 * forwards, then the last live row going backwards from the table's end. The returned reader holds
 * a reference to the database, which must outlive it.
 */
#include "engine/conditions/index_estimates.h"

#include "base/little_endian.h"
#include "engine/database.h"
#include "values/type_code.h"

namespace marlin {

namespace {

// Links are followed only forwards (next) or backwards (previous) strictly,
// and only so far, so a damaged chain ends the walk.
constexpr int kMaxSteps = 1000;

std::optional<std::vector<uint8_t>> slot_of(const std::vector<uint8_t>& record, const ColumnInfo& c) {
  uint32_t size = c.abs_type() == kText ? c.size : fixed_payload_size(c.abs_type());
  if (size == 0) size = 4;
  uint32_t at = dbfile::kRowHeaderSize + c.offset;
  int16_t length = le16s(&record[8]);
  // A row too short for the slot gives nothing: at offset 8, a 4-byte slot needs a length of at
  // least 12.
  if (length <= 0 || c.offset + size > uint32_t(length) || at + size > record.size()) return std::nullopt;
  return std::vector<uint8_t>(record.begin() + at, record.begin() + at + size);
}

}  // namespace

ConditionEngine::EstimateReader row_file_estimates(Database& db) {
  return [&db](const TableInfo& table, int16_t column, int count) {
    ConditionEngine::EstimateRows out;
    ColumnInfo c = db.catalog().get_column_info(column);
    std::vector<uint8_t> record(dbfile::kRowReadBuffer);
    int32_t at = db.rows().first_live_row(table);
    for (int steps = 0; at > 0 && int(out.first.size()) < count && steps < kMaxSteps; ++steps) {
      if (db.rows().read_record(at, record) == RecordKind::kLive) {
        auto s = slot_of(record, c);
        if (!s) break;
        out.first.push_back(std::move(*s));
      }
      // A record that is not live adds no slot, but its link is still followed and it uses up a
      // step.
      int32_t next = le32s(&record[0]);
      if (next <= at) break;
      at = next;
    }
    at = table.last_row;
    for (int steps = 0; at > 0 && steps < kMaxSteps; ++steps) {
      if (db.rows().read_record(at, record) == RecordKind::kLive) {
        // Stays empty when this row is too short for the slot; no earlier row is tried.
        out.last = slot_of(record, c);
        break;
      }
      int32_t previous = le32s(&record[4]);
      if (previous <= 0 || previous >= at) break;
      at = previous;
    }
    return out;
  };
}

}  // namespace marlin
