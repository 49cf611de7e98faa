/*
 * Opens selections over tables and views and delivers their rows one at a time. open_selection
 * picks the way in: a walk along the row links, an index, the last live row, a view, or a list of
 * positions gathered and sorted first; fetch_next then delivers from whatever was set up.
 * list.remaining steers this: -1 means ended, 0 a sequential walk, and other values a list, an
 * index or a view. Long lists overflow from their memory window into a temporary file, which
 * close_cursor removes. The last part resolves references to tables, cursors and columns and feeds
 * rows to the display command.
 */
#include "engine/row_cursor.h"

#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "base/little_endian.h"
#include "engine/database.h"
#include "engine/views/view_spill.h"
#include "platform/dos_file.h"

namespace marlin {

namespace {
constexpr uint32_t kChunkBytes = kListChunkEntries * 4;  // 4104
}

Selections::Selections(Database& db) : db_(db) {}

// i counts from 0 here, while reset_cursor and reread_current take cursor numbers from 1. The
// caller provides the memory of both windows, and closing or resetting a cursor leaves them bound.
void Selections::bind_slot(int i, FarPtr list_window, FarPtr row_window) {
  RowCursor& c = cursors_[size_t(i)];
  c.list.window = list_window;
  c.window.data = row_window;
}

RowCursor Selections::make_work_cursor() {
  RowCursor c;
  c.list.window = db_.arena().alloc(kListWindowBytes);
  c.window.data = db_.arena().alloc(dbfile::kWindowBytes);
  return c;
}

// Sets a flag besides the error, because no_rows must know of the damage; open_selection clears it
// for the next selection.
void Selections::damaged() {
  damage_seen_ = true;
  db_.reporter().set_pending_error(dberr::kInvalidDatabase);
}

Opened Selections::no_rows(RowCursor& c, bool table_empty) {
  c.list.remaining = -1;
  // A selection that ran into a damaged chain reports that (ErrorCode 7),
  // not an empty table or an unmet condition, which would replace it.
  if (damage_seen_) return Opened::kNoRows;
  if (table_empty)
    db_.reporter().notice_end_of_data();
  else
    db_.reporter().warn_no_rows_satisfy();
  return Opened::kNoRows;
}

// ---- row lists --------------------------------------------------------------

void Selections::list_begin(RowList& list) {
  list.file_name.clear();
  list.handle = -1;
  list.remaining = -1;
  list.entry_size = 4;
  list.next_offset = 0;
  list.window_start = -1;
  list.window_end = -1;
  list.count = 0;
  list.file_bytes = 0;
}

// Entries not yet in the file sit at the start of the window. With 1026 entries to a chunk, the
// 1027th finds count 1026 and file_bytes 4104, so in_window is 0 and the window fills from its
// start again.
void Selections::list_append(RowList& list, int32_t position) {
  uint32_t in_window = list.count - list.file_bytes / 4;
  db_.memory().write32(list.window.plus(int(4 * in_window)), uint32_t(position));
  ++list.count;
  if (in_window + 1 < kListChunkEntries) return;
  // A full window goes to the file (made on first need) and starts empty again.
  if (list.handle < 0) {
    list.file_name = db_.make_temp_file_name();
    list.handle = db_.create_data_file(list.file_name);
    if (list.handle < 0) {
      // The name was taken by making the file empty: it goes too.
      db_.files().remove(list.file_name);
      list.file_name.clear();
      throw FatalError(dbfatal::kWriteFailed);
    }
  }
  db_.write_at(list.file_bytes, list.handle, db_.memory().bytes(list.window, kChunkBytes));
  list.file_bytes += kChunkBytes;
}

// Turns a list being filled into one to be read from its start. A list that never left memory is
// declared fully loaded; otherwise the partial last chunk is written too and the window marked
// empty, so that the first list_next reads the file. For 1030 entries the file gets 4104 bytes and
// then 16 more.
void Selections::list_finish(RowList& list) {
  if (list.handle < 0) {
    list.window_start = 0;
    list.window_end = int32_t(4 * list.count) - 1;
  } else {
    uint32_t in_window = list.count - list.file_bytes / 4;
    if (in_window > 0) db_.write_at(list.file_bytes, list.handle, db_.memory().bytes(list.window, 4 * in_window));
    list.file_bytes += 4 * in_window;
    list.window_start = -1;
    list.window_end = -1;
  }
  list.remaining = int32_t(list.count);
  list.next_offset = 0;
  list.entry_size = 4;
}

// The entry returned lies in the list window, where a later refill overwrites it, so it must be
// used before the next call.
std::optional<FarPtr> Selections::list_next(RowList& list) {
  if (list.remaining <= 0) return std::nullopt;
  int64_t off = list.next_offset, last = off + list.entry_size - 1;
  // The whole entry must be loaded. One that crosses the end of the window counts as outside, and
  // the refill starts at its first byte.
  auto inside = [&] { return list.window_start >= 0 && off >= list.window_start && last <= list.window_end; };
  if (!inside()) {
    if (list.handle < 0) return std::nullopt;
    uint32_t n = db_.read_at(uint32_t(off), list.handle, db_.memory().bytes(list.window, kListWindowBytes));
    list.window_start = int32_t(off);
    list.window_end = int32_t(off + n) - 1;
    if (!inside()) return std::nullopt;
  }
  FarPtr entry = list.window.plus(int(off - list.window_start));
  list.next_offset += list.entry_size;
  --list.remaining;
  return entry;
}

// ---- selection --------------------------------------------------------------

int32_t Selections::last_live_row(const TableInfo& t) {
  uint8_t header[dbfile::kRowHeaderSize];
  int32_t at = t.last_row;
  while (at != 0 && at >= t.first_row) {
    RecordKind kind = db_.rows().read_record(at, header);
    if (kind == RecordKind::kLive) return at;
    int32_t previous = le32s(header + 4);
    // Previous links must lead strictly backwards, or a damaged chain could loop for ever.
    if (kind == RecordKind::kInvalid || (previous != 0 && previous >= at)) {
      damaged();
      return 0;
    }
    at = previous;
  }
  return 0;
}

Opened Selections::open_selection(int16_t table, RowCondition* condition, std::span<const int16_t> sort_columns,
                                 RowCursor& c) {
  // Must come before list_begin, which forgets the handle and name of the previous list's file
  // without removing it.
  close_cursor(c);
  damage_seen_ = false;
  if (table < 0 || table >= db_.catalog().table_count()) {
    // A table number from before a catalog refresh that lost the table.
    damaged();
    c.table = -1;
    c.list.remaining = -1;
    return Opened::kNoRows;
  }
  c.table = table;
  c.info = db_.catalog().get_table_info(table);
  c.condition = condition;
  c.ordinal = 1;
  c.method = kMethodPositions;
  c.first_ready = false;
  c.window.invalidate();
  FarPtr list_window = c.list.window;
  list_begin(c.list);
  c.list.window = list_window;

  if (c.info.is_view()) return open_view(c, condition, sort_columns);

  // Asked only after nothing qualified, to choose between the two messages of no_rows.
  auto table_empty = [&] {
    bool broken = false;
    int32_t first = db_.rows().first_live_row(c.info, &broken);
    if (broken) damaged();
    return first == 0;
  };

  if (!condition && sort_columns.empty()) {
    bool broken = false;
    int32_t first = db_.rows().first_live_row(c.info, &broken);
    if (broken) damaged();
    if (first == 0) return no_rows(c, true);
    c.position = first;
    c.next_walk = first;
    // The first live row may follow deleted ones, so its previous link need not be 0; -1 switches
    // that check off for the first step.
    c.walk_previous = -1;
    c.list.remaining = 0;
    return Opened::kRows;
  }

  if (!condition && sort_columns.size() == 1 && c.info.row_count > 0 && c.info.first_row != 0 &&
      open_in_index_order(c, sort_columns[0]))
    return Opened::kRows;

  if (condition && condition->remaining_rows() == kCountLast) {
    // COUNT = LAST: the last live row alone is tested.
    int32_t last = last_live_row(c.info);
    if (last == 0) return no_rows(c, true);
    WindowRecord r = db_.rows().row_at_through_window(c.window, last);
    if (r.status != WindowStatus::kLive) {
      damaged();
      return no_rows(c, false);
    }
    if (condition->evaluate(c.info, r.data(), r.length, c.ordinal) != RowVerdict::kAccepted) return no_rows(c, false);
    c.position = last;
    c.next_walk = last;
    c.walk_previous = -1;
    // c.info is the cursor's own copy, so the catalog keeps the real last row. Deleted rows may
    // still follow this one.
    c.info.last_row = last;  // the walk ends with this row
    // The row has passed the condition already; without this the first fetch would evaluate it a
    // second time.
    c.first_ready = true;
    c.list.remaining = 0;
    return Opened::kRows;
  }

  if (condition) {
    IndexUse use = condition->index_use();
    if (use.column >= 0) {
      if (std::optional<Opened> through_index = open_through_index(c, use, sort_columns)) return *through_index;
    }
  }

  // A sequential search from the first row; with sort columns every
  // qualifying row is gathered into the list.
  c.position = c.info.first_row;
  c.next_walk = c.info.first_row;
  // The walk begins at the table's first row, whose previous link must be 0.
  c.walk_previous = 0;
  c.list.remaining = 0;
  if (sort_columns.empty()) {
    // Runs ahead to the first qualifying row, so that an empty result is reported on opening. The
    // walk is then set back to that row for the first fetch to deliver.
    if (fetch_sequential(c).status != Fetch::kRow) return no_rows(c, table_empty());
    c.next_walk = c.position;
    c.walk_previous = -1;
    c.first_ready = true;
    c.list.remaining = 0;
    return Opened::kRows;
  }
  return gather_and_sort(
      c,
      [&](int32_t& at) {
        if (fetch_sequential(c).status != Fetch::kRow) return false;
        at = c.position;
        return true;
      },
      sort_columns, table_empty);
}

// Drains next_position into a list and hands the list to the cursor for sorting. The gathered list
// borrows the cursor's list window, so next_position may load c.window but must leave
// c.list.window alone.
Opened Selections::gather_and_sort(RowCursor& c, const std::function<bool(int32_t&)>& next_position,
                                   std::span<const int16_t> sort_columns, const std::function<bool()>& table_empty) {
  RowList gathered;
  list_begin(gathered);
  gathered.window = c.list.window;
  try {
    for (int32_t at = 0; next_position(at);) list_append(gathered, at);
    list_finish(gathered);
  } catch (...) {
    // The list is not the cursor's yet, so nothing else would remove its
    // file: a fatal error or abort while gathering takes it here.
    c.list = gathered;
    close_cursor(c);
    throw;
  }
  // Also replaces the -1 that the end of a sequential walk left in c.list.remaining with the count
  // of gathered rows.
  c.list = gathered;
  if (gathered.count == 0) {
    close_cursor(c);
    return no_rows(c, table_empty());
  }
  c.method = kMethodPositions;
  if (sorter_) sorter_(c, sort_columns);
  return Opened::kRows;
}

Opened Selections::open_view(RowCursor& c, RowCondition* condition, std::span<const int16_t> sort_columns) {
  // Set first so that the early returns below leave a cursor that yields nothing.
  c.list.remaining = -1;
  if (!view_opener_) {
    db_.reporter().set_pending_error(dberr::kViewNotBuilt);
    return Opened::kNoRows;
  }
  c.view = view_opener_(c.table, condition);
  if (!c.view) return Opened::kNoRows;
  if (sort_columns.empty()) {
    // The first row is fetched ahead, so that an empty view is reported now.
    c.view_direct = true;
    std::optional<FarPtr> first = c.view->next();
    if (!first) {
      close_cursor(c);
      return no_rows(c, false);
    }
    c.view_record = *first;
    c.first_ready = true;
    // Only keeps the cursor from looking ended or sequential; a direct view does not count it down
    // and ends when next has no more rows.
    c.list.remaining = 1;
    return Opened::kRows;
  }
  // Sorted: the combined rows are written out, their positions gathered and
  // sorted as a table's are.
  c.view_direct = false;
  c.spill = std::make_shared<ViewSpill>(db_);
  AddressSpace& mem = db_.memory();
  return gather_and_sort(
      c,
      [&](int32_t& at) {
        std::optional<FarPtr> record = c.view->next();
        if (!record) return false;
        // The word at offset 8 is the length of the data without the header; the spill is given
        // both parts.
        const uint32_t length = mem.read16(record->plus(8));
        at = c.spill->append(mem.bytes(*record, dbfile::kRowHeaderSize + length));
        return true;
      },
      sort_columns, [] { return false; });
}

// Walks the row links until a row qualifies, passing over deleted and rejected ones. Every kEnd
// sets list.remaining to -1, so later calls of fetch_next stop at once.
Selections::Fetched Selections::fetch_sequential(RowCursor& c) {
  RowReader& rows = db_.rows();
  for (;;) {
    // A row the opening search already counted is delivered even when it
    // used up the counter (LIMIT = 1).
    if (!c.first_ready && c.condition && c.condition->remaining_rows() == 0) {
      c.list.remaining = -1;
      return {Fetch::kEnd, {}};
    }
    int32_t at = c.next_walk;
    if (at <= 0 || at > c.info.last_row) {
      c.list.remaining = -1;
      return {Fetch::kEnd, {}};
    }
    WindowRecord r = rows.row_at_through_window(c.window, at);
    // A record whose previous link is not where the walk came from is not
    // the table's (a damaged link or first-row position): the walk ends.
    if (r.status == WindowStatus::kNone || (c.walk_previous >= 0 && r.previous != c.walk_previous)) {
      damaged();
      c.list.remaining = -1;
      return {Fetch::kEnd, {}};
    }
    // Recorded before deleted rows are skipped, since they stay in the chain: with rows at 100,
    // 140 and 180 and 140 deleted, the row at 180 must name 140 as its previous.
    c.walk_previous = at;
    if (r.next != 0 && r.next <= at) {
      // A link that does not lead forward ends the walk after this row.
      damaged();
      c.next_walk = 0;
    } else {
      c.next_walk = r.next;
    }
    if (r.status == WindowStatus::kDeleted) continue;
    if (c.first_ready) {
      c.first_ready = false;
    } else if (c.condition) {
      // The rejected row first: the most common case costs one comparison.
      const RowVerdict verdict = c.condition->evaluate(c.info, r.data(), r.length, c.ordinal);
      if (verdict == RowVerdict::kRejected) continue;
      if (verdict == RowVerdict::kFailed) {
        c.list.remaining = -1;
        return {Fetch::kEnd, {}};
      }
    }
    c.position = at;
    return {Fetch::kRow, r.record};
  }
}

// Prepares a RowBuffer to scan the table directly instead of through fetch_next. An exhausted
// cursor leaves buf untouched; one with a positive list.remaining only marks it with end -1.
void Selections::start_scan(RowBuffer& buf, const TableInfo& table, RowCursor& c, bool deferred) {
  if (c.exhausted()) return;
  if (c.list.remaining > 0) {
    buf.end = -1;
    return;
  }
  c.ordinal = 1;
  // For COUNT = LAST the scan starts at the row open_selection found, whose previous link is not
  // known here; any other scan starts at the table's first row.
  bool count_last = c.condition && c.condition->remaining_rows() == kCountLast;
  if (!count_last) c.position = table.first_row;
  int32_t first = count_last ? c.position : table.first_row;
  if (deferred) {
    buf.invalidate();
    buf.scan_last = table.last_row;
    if (first <= 0) return;
    buf.start = first;
    buf.current = 0;  // the window is loaded by the first access
    buf.previous_expected = count_last ? -1 : 0;
    return;
  }
  db_.rows().start_scan(buf, first, table.last_row, db_.catalog().fixed_row_size(table.table_number), !count_last);
}

// Delivers one row from the source the cursor was opened on. kSkipped means that this step met an
// unusable row and the caller may call again; record is set only together with kRow.
Fetch Selections::fetch_next(RowCursor& c, FarPtr* record) {
  if (c.is_free() || c.list.remaining == -1) return Fetch::kEnd;
  // Set in the copies of save_cursor: after a restore the row window may hold other rows.
  if (c.must_reread) {
    c.must_reread = false;
    c.window.invalidate();
  }
  if (c.view && c.view_direct) {
    if (c.first_ready) {
      c.first_ready = false;
      *record = c.view_record;
      return Fetch::kRow;
    }
    if (std::optional<FarPtr> row = c.view->next()) {
      *record = *row;
      return Fetch::kRow;
    }
    close_cursor(c);
    c.list.remaining = -1;
    return Fetch::kEnd;
  }
  // Must be tested before the method, so a cursor on an index has to carry a value other than 0
  // and -1.
  if (c.list.remaining == 0) {
    const Fetched f = fetch_sequential(c);
    if (f.status == Fetch::kRow) *record = f.record;
    return f.status;
  }
  Fetch result;
  if (c.method >= kMethodIndexBase) {
    const std::optional<int32_t> next = next_index_row(c.index);
    if (!next) {
      if (c.index.damaged) damaged();
      c.list.remaining = -1;
      return Fetch::kEnd;
    }
    const int32_t at = *next;
    // A damaged index may name any position, so it is held against the table's bounds before
    // anything is read there.
    if (at < c.info.first_row || at > c.info.last_row) {
      damaged();
      c.list.remaining = -1;
      return Fetch::kEnd;
    }
    WindowRecord r = db_.rows().row_at_through_window(c.window, at);
    if (r.status == WindowStatus::kNone) {
      damaged();
      c.list.remaining = -1;
      return Fetch::kEnd;
    }
    if (r.status == WindowStatus::kDeleted) return Fetch::kSkipped;  // a deleted row the index still names
    c.position = at;
    *record = r.record;
    return Fetch::kRow;
  }
  std::optional<FarPtr> entry = list_next(c.list);
  if (!entry) {
    c.list.remaining = -1;
    return Fetch::kEnd;
  }
  if (c.method == kMethodRecords) {
    *record = *entry;
    result = Fetch::kRow;
  } else {
    int32_t at = int32_t(db_.memory().read32(*entry));
    WindowRecord r = rows_of(c).row_at_through_window(c.window, at);
    // Reports the damage but skips only this entry; the rest of the list is still delivered.
    if (r.status == WindowStatus::kNone) damaged();
    if (r.status == WindowStatus::kLive) {
      c.position = at;
      *record = r.record;
      result = Fetch::kRow;
    } else {
      result = Fetch::kSkipped;
    }
  }
  // list_next has counted down to 0 with the last entry, and 0 would send the next call into a
  // sequential walk; -1 ends the cursor instead.
  if (c.list.remaining == 0) c.list.remaining = -1;
  return result;
}

// Gives the caller a copy that later fetches do not overwrite. destination must have room for a
// row header and dbfile::kMaxRowLength bytes.
Fetch Selections::fetch_next_copy(RowCursor& c, FarPtr destination) {
  FarPtr record;
  const Fetch r = fetch_next(c, &record);
  if (r != Fetch::kRow) return r;
  int16_t length = int16_t(db_.memory().read16(record.plus(8)));
  if (length < 1 || length > dbfile::kMaxRowLength) throw FatalError(dbfatal::kBadRecordLength);
  db_.memory().move(destination.linear(), record.linear(), uint32_t(length) + dbfile::kRowHeaderSize);
  return Fetch::kRow;
}

// Reads the row last delivered by a numbered cursor again. False covers a bad number, a free
// cursor, no current row (position 0) and a row that is no longer live.
bool Selections::reread_current(int cursor_number, std::span<uint8_t> buffer) {
  if (cursor_number < 1 || cursor_number > kCursorCount) return false;
  RowCursor& c = cursors_[size_t(cursor_number - 1)];
  if (c.is_free()) return false;
  int32_t at = c.position;
  if (at == 0) return false;
  return db_.rows().read_live_row_from(at, buffer, false, c.info.last_row) == LiveRow::kLive;
}

// Saves the bytes of the list window with the state, which holds only their address. The row
// window is marked for rereading instead. The list file is not duplicated, so closing the cursor
// between save and restore would remove it under the copy.
Selections::CursorCopy Selections::save_cursor(const RowCursor& c) const {
  CursorCopy copy;
  copy.state = c;
  copy.state.must_reread = true;
  if (!c.list.window.is_null()) {
    auto bytes = db_.memory().bytes(c.list.window, kListWindowBytes);
    copy.list_window.assign(bytes.begin(), bytes.end());
  }
  return copy;
}

void Selections::restore_current(RowCursor& c, const CursorCopy& copy) {
  c = copy.state;
  if (!c.list.window.is_null() && copy.list_window.size() == kListWindowBytes)
    db_.memory().copy_in(c.list.window.linear(), copy.list_window);
}

void Selections::close_cursor(RowCursor& c) {
  close_list(c);
  c.view.reset();
  c.view_direct = false;
  c.spill.reset();
}

// Positions gathered from a sorted view refer to its spill, not to the database.
RowReader& Selections::rows_of(RowCursor& c) { return c.spill ? c.spill->rows() : db_.rows(); }

void Selections::close_list(RowCursor& c) {
  if (c.list.handle >= 0) {
    db_.files().close(c.list.handle);
    db_.files().remove(c.list.file_name);
  }
  // Cleared so that a second close does not touch a handle that may have been reused.
  c.list.handle = -1;
  c.list.file_name.clear();
}

bool Selections::reset_cursor(int cursor_number) {
  if (cursor_number < 1 || cursor_number > kCursorCount) {
    db_.reporter().set_pending_error(dberr::kFreeCursor);
    return false;
  }
  RowCursor& c = cursors_[size_t(cursor_number - 1)];
  close_cursor(c);
  c.table = -1;
  c.list.remaining = -1;
  return true;
}

void Selections::reset_all() {
  for (int i = 1; i <= kCursorCount; ++i) reset_cursor(i);
}

// ---- references -------------------------------------------------------------

namespace {
std::string parameter_name(std::span<const uint8_t> name) {
  std::string s;
  for (size_t i = 0; i < name.size() && i < 8 && name[i] != 0; ++i) s.push_back(char(name[i]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

// The first byte tells the form: 255 a null value, 0 a cursor whose number follows, anything else
// a table name. Bytes 0 and 3 mean cursor 3, giving cursor_index 2. On failure the default
// TableRef is returned with an error pending.
TableRef Selections::resolve_table_ref(std::span<const uint8_t> ref) {
  TableRef r;
  if (ref.empty() || ref[0] == 255) {
    db_.reporter().set_pending_error(dberr::kNullTableReference);
    return r;
  }
  if (ref[0] == 0) {
    int n = ref.size() > 1 ? ref[1] : 0;
    if (n < 1 || n > kCursorCount || cursors_[size_t(n - 1)].is_free() ||
        cursors_[size_t(n - 1)].table >= db_.catalog().table_count()) {
      db_.reporter().set_pending_error(dberr::kFreeCursor);
      return r;
    }
    r.kind = TableKind::kTable;
    r.table = cursors_[size_t(n - 1)].table;
    r.cursor_index = n - 1;
    return r;
  }
  TableLookup t = db_.catalog().find_table(ref);
  if (t.kind == TableKind::kNone) {
    db_.reporter().set_message_parameter(parameter_name(ref), 0);
    db_.reporter().set_pending_error(dberr::kTableNotFound);
    return r;
  }
  r.kind = t.kind;
  r.table = t.table;
  return r;
}

std::optional<int16_t> Selections::resolve_column_ref(std::span<const uint8_t> name, int16_t table) {
  if (name.empty() || name[0] == 255) {
    db_.reporter().set_pending_error(dberr::kNullColumnReference);
    return std::nullopt;
  }
  ColumnLookup c = db_.catalog().find_column(name, table);
  if (!c.found) {
    db_.reporter().set_message_parameter(parameter_name(name), 0);
    // The table's name is added only for a valid number, as it indexes the catalog directly.
    if (table >= 0 && table < db_.catalog().table_count())
      db_.reporter().set_message_parameter(name8_text(db_.catalog().tables[size_t(table)].name), 1);
    db_.reporter().set_pending_error(dberr::kColumnNotFound);
    return std::nullopt;
  }
  return c.column;
}

// ---- the display command's row source --------------------------------------

Opened Selections::open_row_source(const TableRef& ref, RowCondition* condition,
                                   std::span<const int16_t> sort_columns, RowCursor* work, RowSource& source) {
  source = RowSource{};
  if (ref.cursor_index >= 0) {
    source.by_cursor = true;
    source.cursor_index = ref.cursor_index;
    return Opened::kRows;
  }
  source.work = work;
  source.opened = true;
  return open_selection(ref.table, condition, sort_columns, *work);
}

// Fetches a row ahead to learn whether there is one. The row stays in source.record, and ahead
// makes next_source_row hand it out again.
SourceRow Selections::first_source_row(RowSource& source) {
  FarPtr record;
  if (next_source_row(source, &record) != SourceRow::kRow) {
    source.ended = true;
    return SourceRow::kEnd;
  }
  source.ahead = true;
  return SourceRow::kRow;
}

SourceRow Selections::next_source_row(RowSource& source, FarPtr* record) {
  // Must precede the test of ended: reading a cursor's only row sets ended, so after
  // first_source_row both flags are set and the row would be lost.
  if (source.ahead) {
    source.ahead = false;
    *record = source.record;
    return SourceRow::kRow;
  }
  if (source.ended) return SourceRow::kEnd;
  if (source.by_cursor) {
    source.ended = true;  // the cursor's current row is delivered once
    RowCursor& c = cursors_[size_t(source.cursor_index)];
    // The record is read straight into the window's memory, so what the window says it holds would
    // no longer be true.
    c.window.invalidate();
    auto buffer = db_.memory().bytes(c.window.data, dbfile::kRowReadBuffer);
    if (!reread_current(source.cursor_index + 1, buffer)) return SourceRow::kEnd;
    source.record = c.window.data;
    *record = source.record;
    return SourceRow::kRow;
  }
  // Steps over kSkipped, so callers see only rows or the end.
  for (;;) {
    const Fetch r = fetch_next(*source.work, &source.record);
    if (r == Fetch::kRow) {
      *record = source.record;
      return SourceRow::kRow;
    }
    if (r == Fetch::kEnd) {
      source.ended = true;
      return SourceRow::kEnd;
    }
  }
}

// opened is set only for the work cursor, so a cursor named by reference stays open. Clearing it
// makes a second call do nothing.
void Selections::close_row_source(RowSource& source) {
  if (source.opened && source.work) close_cursor(*source.work);
  source.opened = false;
}

}  // namespace marlin
