/*
 * Reads a view's base tables and its own condition from the VIEWS and VIEWWHER tables. Both are
 * walked row by row with a callback that picks out the rows bearing the view's name. A callback
 * can only stop the walk, so it leaves the reason in a local variable that is examined afterwards.
 * VIEWS is settled first, and VIEWWHER is consulted only once at least one base table has been
 * found.
 */
#include "engine/views/view_definition.h"

#include <algorithm>
#include <functional>

#include "base/little_endian.h"
#include "engine/database.h"
#include "engine/views/view_condition_text.h"
#include "values/type_code.h"

namespace marlin {

namespace {

// Calls `row` with each live row's data part, in chain order, until it
// returns false. False when the chain is damaged.
bool for_each_live_row(Database& db, const TableInfo& t, const std::function<bool(std::span<const uint8_t>)>& row) {
  std::vector<uint8_t> buffer(dbfile::kRowReadBuffer);
  int32_t at = t.first_row;
  while (at > 0 && at <= t.last_row) {
    // Clears the previous row's header, so a read that fills nothing is not judged by old values.
    std::fill(buffer.begin(), buffer.begin() + dbfile::kRowHeaderSize, 0);
    const RecordKind kind = db.rows().read_record(at, buffer);
    const RowHeader h = decode_row_header(buffer.data());
    if (h.length < -dbfile::kMaxRowLength || h.length > dbfile::kMaxRowLength) return false;
    // A stop asked for by the callback counts as success; false is kept for a damaged chain.
    if (kind == RecordKind::kLive &&
        !row(std::span<const uint8_t>(buffer).subspan(dbfile::kRowHeaderSize, size_t(h.length))))
      return true;
    // Links must lead forward, which guarantees that the walk ends. Link 0 is the normal end.
    if (h.next != 0 && h.next <= at) return false;
    at = h.next;
  }
  return true;
}

// The slot bytes of a TEXT or NOTE column in a row's data part; nothing when
// they do not lie inside it.
std::optional<std::span<const uint8_t>> text_of(std::span<const uint8_t> data, const ColumnInfo& c) {
  // The slot itself must lie in the row before any of its bytes are read.
  if (size_t(c.offset) + c.size > data.size()) return std::nullopt;
  if (c.abs_type() == kText) return data.subspan(c.offset, size_t(c.length));
  // A NOTE slot holds a 1-based word position and a byte length: word 11 with length 6 means bytes
  // 20 to 25 of the data part. Any type but TEXT is read this way, so callers check the type
  // through column_of first.
  const uint16_t word = le16(&data[c.offset]), length = le16(&data[c.offset + 2u]);
  if (word < 1 || 2u * (word - 1u) + length > data.size()) return std::nullopt;
  return data.subspan(2u * (word - 1u), length);
}

// Always returns false, so a caller can set the code and leave in one statement.
bool refuse(Database& db, int16_t code) {
  db.reporter().set_pending_error(code);
  return false;
}

// The table's k-th column when it is of the type.
std::optional<ColumnInfo> column_of(const Catalog& catalog, const TableInfo& t, int k, uint16_t type) {
  // k counts from 0, so the third column is asked for as 2.
  if (t.column_count <= k) return std::nullopt;
  ColumnInfo c = catalog.get_column_info(catalog.table_column(t.table_number, k));
  if (c.abs_type() != type) return std::nullopt;
  return c;
}

}  // namespace

bool read_view_definition(Database& db, const Name8& view, uint8_t quote, ViewDefinition& out) {
  // Drops results of an earlier call. After a failure `out` may still hold the tables found up to
  // then.
  out = {};
  const Catalog& catalog = db.catalog();
  std::span<const uint8_t> name(view.data(), view.size());

  TableLookup views = catalog.find_table(std::string_view("VIEWS"));
  if (views.kind != TableKind::kTable) return refuse(db, dberr::kViewNotBuilt);
  const TableInfo vt = catalog.get_table_info(views.table);
  auto view_column = column_of(catalog, vt, 0, kText), table_column = column_of(catalog, vt, 2, kText);
  if (!view_column || !table_column) return refuse(db, dberr::kViewNotBuilt);
  std::string missing;
  bool damaged = false;
  const bool chain_ok = for_each_live_row(db, vt, [&](std::span<const uint8_t> data) {
    auto v = text_of(data, *view_column), t = text_of(data, *table_column);
    if (!v || !t) {
      damaged = true;
      return false;
    }
    if (!names_equal(name, *v)) return true;
    TableLookup base = catalog.find_table(*t);
    if (base.kind != TableKind::kTable) {
      // A view or system catalog entry is no base table either.
      missing.assign(t->begin(), t->end());
      return false;
    }
    // Keeps the first mention only: rows naming A, B, A give A, B. The linear search preserves row
    // order.
    if (std::find(out.tables.begin(), out.tables.end(), base.table) == out.tables.end())
      out.tables.push_back(base.table);
    return true;
  });
  // Damage is reported ahead of a missing table.
  if (!chain_ok || damaged) return refuse(db, dberr::kViewNotBuilt);
  if (!missing.empty()) {
    // For a name of blanks only, the search gives npos, and adding 1 wraps to 0, so the whole
    // string is erased.
    missing.erase(missing.find_last_not_of(' ') + 1);
    db.reporter().set_message_parameter(missing.substr(0, 8), 0);
    return refuse(db, dberr::kTableNotFound);
  }
  if (out.tables.empty()) return refuse(db, dberr::kViewNotBuilt);

  TableLookup where = catalog.find_table(std::string_view("VIEWWHER"));
  if (where.kind != TableKind::kTable) return true;  // no view has a condition of its own
  const TableInfo wt = catalog.get_table_info(where.table);
  auto where_view = column_of(catalog, wt, 0, kText), tokens = column_of(catalog, wt, 1, kNote);
  if (!where_view || !tokens) return refuse(db, dberr::kViewNotBuilt);
  bool unreadable = false;
  const bool where_ok = for_each_live_row(db, wt, [&](std::span<const uint8_t> data) {
    auto v = text_of(data, *where_view);
    if (!v) {
      unreadable = true;
      return false;
    }
    // Rows of other views are skipped. The first row that matches ends the walk, whether or not
    // its list can be read.
    if (!names_equal(name, *v)) return true;
    auto list = text_of(data, *tokens);
    if (list) out.condition = rebuild_condition_text(*list, quote);
    // Catches both a NOTE outside its row and a token list that was refused. If no row matches,
    // the flag stays false and the view simply has no condition.
    if (!out.condition) unreadable = true;
    return false;
  });
  if (!where_ok || unreadable) return refuse(db, dberr::kViewNotBuilt);
  return true;
}

}  // namespace marlin
