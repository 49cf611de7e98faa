// Selections that read through an index: a whole table in the order of one
// indexed column, and the rows an index condition names.
#include <algorithm>

#include "engine/database.h"
#include "engine/index/index_lookup.h"
#include "engine/row_cursor.h"

namespace marlin {

bool Selections::open_in_index_order(RowCursor& c, int16_t column) {
  ColumnInfo col = db_.catalog().get_column_info(column);
  if (col.index_anchor == 0 || !key_order_is_value_order(col.type, col.length)) return false;
  const bool descending = !sort_descending_.empty() && sort_descending_[0];
  const IndexFile file = db_.index_file();
  // A sort puts nulls last ascending and first descending, where the "Null"
  // key stands only when it is the greatest key of the index; otherwise
  // (a TEXT index, where it sorts among the texts) the rows are sorted.
  IndexLookup lookup;
  lookup.open(file, col.index_anchor, col.type);
  // A damaged index is reported (ErrorCode 7) and the rows are sorted
  // instead: the listing still comes whole and in order.
  FoundKey nulls = lookup.find_key(kNullKey);
  if (nulls.result == FindResult::kDamaged) {
    damaged();
    return false;
  }
  if (nulls.result != FindResult::kNotFound) {
    IndexCursor top;
    open_index_scan(file, col.index_anchor, col.type, top, IndexDirection::kDescending, IndexRange::whole());
    // The greatest key: the first entry of a descending scan with a row.
    bool null_greatest = false;
    if (next_index_row(top)) {
      const IndexNode& leaf = top.nodes[size_t(top.depth)];
      null_greatest = read_entry(leaf.bytes, leaf.entry).key == kNullKey;
    }
    if (top.damaged) damaged();
    if (!null_greatest) return false;
  }
  open_index_scan(file, col.index_anchor, col.type, c.index,
                descending ? IndexDirection::kDescending : IndexDirection::kAscending, IndexRange::whole());
  if (c.index.damaged) {
    damaged();
    return false;
  }
  c.method = uint16_t(kMethodIndexBase + column);
  c.list.remaining = 1;
  return true;
}

std::optional<Opened> Selections::open_through_index(RowCursor& c, const IndexUse& use,
                                                     std::span<const int16_t> sort_columns) {
  if (use.column < 0 || use.column >= db_.catalog().column_count()) return std::nullopt;
  ColumnInfo col = db_.catalog().get_column_info(use.column);
  if (col.index_anchor == 0 || use.low.empty() || (use.between && use.high.empty())) return std::nullopt;
  const IndexFile file = db_.index_file();
  std::vector<int32_t> named;
  bool sound;
  if (use.between) {
    IndexCursor scan;
    open_index_scan(file, col.index_anchor, col.type, scan, IndexDirection::kAscending,
                  IndexRange::between(make_key(use.low, col.type, col.length), make_key(use.high, col.type, col.length)));
    while (std::optional<int32_t> at = next_index_row(scan)) named.push_back(*at);
    sound = !scan.damaged;
  } else {
    IndexLookup lookup;
    lookup.open(file, col.index_anchor, col.type);
    sound = lookup.rows_of(make_key(use.low, col.type, col.length), named);
  }
  auto table_empty = [&] {
    bool broken = false;
    int32_t first = db_.rows().first_live_row(c.info, &broken);
    if (broken) damaged();
    return first == 0;
  };
  if (!sound) {
    damaged();
    return no_rows(c, false);
  }

  // The named rows that satisfy the whole condition (keys collide, and the
  // other items decide too) become the list.
  RowList selected;
  list_begin(selected);
  selected.window = c.list.window;
  try {
    for (int32_t at : named) {
      if (c.condition->remaining_rows() == 0) break;
      if (at < c.info.first_row || at > c.info.last_row) {
        damaged();
        break;
      }
      WindowRecord r = db_.rows().row_at_through_window(c.window, at);
      if (r.status == WindowStatus::kNone) {
        damaged();
        break;
      }
      if (r.status == WindowStatus::kDeleted) continue;  // a deleted row
      const RowVerdict verdict = c.condition->evaluate(c.info, r.data(), r.length, c.ordinal);
      if (verdict == RowVerdict::kFailed) break;
      if (verdict == RowVerdict::kAccepted) list_append(selected, at);
    }
    list_finish(selected);
  } catch (...) {
    c.list = selected;
    close_cursor(c);
    throw;
  }
  c.list = selected;
  c.method = kMethodPositions;
  if (selected.count == 0) {
    close_cursor(c);
    return no_rows(c, table_empty());
  }
  if (!sort_columns.empty() && sorter_) sorter_(c, sort_columns);
  return Opened::kRows;
}

}  // namespace marlin
