/*
 * Lays out sort records, fills them and compares them. Both builders, one from column names and
 * one from directory indexes, go through add_key, which places each key behind what the record
 * already holds and grows record_size. The payload size must therefore be set before the first key
 * is added. compare_records relies on the same offsets that the filling code wrote to.
 */
#include "engine/sort/sort_keys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/compare_slots.h"
#include "engine/engine_reporter.h"
#include "values/type_code.h"

namespace marlin {

namespace {

void add_key(SortKeys& out, const ColumnInfo& c, bool descending) {
  // A column already sorted on cannot change the order again: rows that tie
  // on it tie on its repeat too. Leaving the repeat out keeps every record
  // within a list window (payload and the row's slots, at most 4100 bytes).
  for (const SortKey& earlier : out.keys)
    if (earlier.column == c.column_number) return;
  SortKey k;
  k.row_offset = c.offset;
  // The key starts where the record ends so far: after a payload of 4, columns of 2 and 8 bytes
  // land at offsets 4 and 6, and the record takes 14.
  k.record_offset = uint16_t(out.record_size);
  k.size = c.size;
  k.type = c.type;
  k.descending = descending;
  k.column = c.column_number;
  out.keys.push_back(k);
  out.record_size += c.size;
}

}  // namespace

bool build_sort_keys(std::span<const SortColumn> list, const Catalog& catalog, int16_t table,
                     EngineReporter& reporter, SortKeys& out) {
  out = SortKeys{};
  // Counted before repeats are dropped, so 11 names fail even if some are the same column.
  if (list.size() > kMaxSortColumns) {
    reporter.set_pending_error(sorterr::kTooManyColumns);
    return false;
  }
  for (const SortColumn& s : list) {
    ColumnLookup found = catalog.find_column(s.name, table);
    if (!found.found) {
      // The cut and trimmed name is for the message only; the lookup used the full one.
      std::string name = s.name.substr(0, 8);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      reporter.set_message_parameter(name, 0);
      reporter.set_pending_error(sorterr::kColumnNotFound);
      return false;
    }
    ColumnInfo c = catalog.get_column_info(found.column);
    if (c.abs_type() == kNote) {
      reporter.set_pending_error(sorterr::kNoteColumn);
      return false;
    }
    add_key(out, c, (s.direction & 0xFF) != 0);
  }
  return true;
}

SortKeys sort_keys_for_columns(const Catalog& catalog, std::span<const int16_t> columns,
                               const std::vector<bool>& descending, uint32_t payload_size) {
  SortKeys out;
  out.payload_size = payload_size;
  out.record_size = payload_size;
  // Directions go by the place in `columns`, not in `keys`, so a dropped repeat does not shift
  // them; the first mention decides the direction.
  for (size_t i = 0; i < columns.size(); ++i)
    add_key(out, catalog.get_column_info(columns[i]), i < descending.size() && descending[i]);
  return out;
}

int compare_records(const SortKeys& keys, const uint8_t* a, const uint8_t* b) {
  for (const SortKey& k : keys.keys) {
    int r = std::abs(int(k.type)) == kText
                ? compare_text_slots(a + k.record_offset, b + k.record_offset, k.size)
                : compare_slots(k.type, std::span<const uint8_t>(a + k.record_offset, k.size),
                               std::span<const uint8_t>(b + k.record_offset, k.size));
    if (r == kSlotsEqual) continue;
    // If a's slot is less, a goes first on an ascending key and b on a descending one.
    bool a_first = (r == kFirstLess) != k.descending;
    return a_first ? kRecordFirst : kRecordSecond;
  }
  return kRecordsEqual;
}

void build_sort_record(const SortKeys& keys, std::span<const uint8_t> payload, std::span<const uint8_t> row_data,
                       uint8_t* record) {
  // A longer payload is cut and a shorter one padded: 2 bytes for a payload of 4 are followed by
  // two zeros.
  const size_t head = std::min<size_t>(payload.size(), keys.payload_size);
  std::memcpy(record, payload.data(), head);
  std::memset(record + head, 0, keys.payload_size - head);
  copy_sort_keys(keys, row_data, record);
}

}  // namespace marlin
