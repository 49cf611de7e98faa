#pragma once
// Row lists, row cursors and the selection of rows.
//
// A RowList holds fixed-size entries (row positions, 4 bytes) in a window of
// the emulated memory; up to 1026 entries stay there, more spill to a
// temporary file in chunks of exactly 1026 entries and are read back in
// 4106-byte windows.
//
// A RowCursor reads one table. Its list's `remaining` is its state: -1
// exhausted, 0 sequential walk along the table's chain, > 0 list delivery.
// A sequential walk never goes beyond the table's last row as known when the
// selection was opened, and only forwards along next links, so rows appended
// meanwhile are not visited and a damaged chain ends the walk (ErrorCode 7).
//
// Conditions are objects the cursor calls once per live row (RowCondition);
// the condition machinery provides the real one, tests write their own.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/index/index_scan.h"
#include "engine/row_reader.h"

namespace marlin {

class Database;
class ViewSpill;
class WhereClause;

inline constexpr uint32_t kListWindowBytes = 4106;
inline constexpr uint32_t kListChunkEntries = 1026;

struct RowList {
  std::string file_name;   // the temporary file, when there is one
  int handle = -1;         // -1 while the whole list is in memory
  int32_t remaining = -1;  // entries not yet fetched; -1: no (more) rows
  uint16_t entry_size = 4;
  int32_t next_offset = 0;
  int32_t window_start = -1;
  int32_t window_end = -1;
  FarPtr window;           // kListWindowBytes bytes in the emulated memory
  // While the list is gathered: entries appended, bytes already in the file.
  uint32_t count = 0;
  uint32_t file_bytes = 0;
};

// The index condition a selection may read through: an equality (FAILS
// included, as equality with the null) or a BETWEEN on an indexed column,
// with its values as column slots. Column -1: none.
struct IndexUse {
  int16_t column = -1;
  bool between = false;
  std::span<const uint8_t> low, high;
};

// Marks of a condition's count of rows still to deliver (any other value
// is the count; 0: the selection is over).
inline constexpr int32_t kNoRowLimit = -1;
inline constexpr int32_t kCountLast = -2;  // COUNT = LAST: the last live row alone is tested

// What a condition made of a row: it is taken, it is passed over, or the
// evaluation failed (an aborted run, a pending ErrorCode): the fetch ends.
enum class RowVerdict : uint8_t { kAccepted, kRejected, kFailed };

// One row's test. `ordinal` is the cursor's count of rows that passed the
// row tests (the condition raises it for each row it counts).
class RowCondition {
 public:
  virtual ~RowCondition() = default;
  virtual RowVerdict evaluate(const TableInfo& table, FarPtr row_data, int16_t data_length, int32_t& ordinal) = 0;
  // Rows still to deliver, or one of the marks kNoRowLimit and kCountLast.
  virtual int32_t remaining_rows() const { return kNoRowLimit; }
  // The prepared clause behind the test, when there is one (a view tests
  // its comparison items one by one as the join supplies their columns).
  virtual WhereClause* clause() { return nullptr; }
  // The rows an index names that may satisfy the condition (every other row
  // fails it); they are still tested against the whole condition.
  virtual IndexUse index_use() const { return {}; }
};

// The combined rows of a view while it is read (view mode): the cursor
// delivers them in place of a table's rows. Dropping the last reference
// closes the view's selection.
class ViewRows {
 public:
  virtual ~ViewRows() = default;
  // The next combined row as a record (header and data part); nothing when
  // there are no more or on an error.
  virtual std::optional<FarPtr> next() = 0;
};
// Opens the view's selection with the user's condition: nothing when it
// cannot be opened (a pending ErrorCode says why).
using ViewOpener = std::function<std::shared_ptr<ViewRows>(int16_t view, RowCondition* condition)>;

// Delivery methods.
inline constexpr uint16_t kMethodPositions = 0;
inline constexpr uint16_t kMethodRecords = 1;
inline constexpr uint16_t kMethodIndexBase = 2;

struct RowCursor {
  int16_t table = -1;     // -1 while free
  int32_t position = 0;   // current row
  bool must_reread = false;  // a restored copy: its window no longer holds its rows
  int32_t ordinal = 1;
  RowCondition* condition = nullptr;
  RowList list;
  uint16_t method = kMethodPositions;
  RowBuffer window;       // the cursor's row window
  TableInfo info;         // the table as it was when the selection opened
  int32_t next_walk = 0;  // sequential state: the position examined next
  // Sequential state: the previous link the record at next_walk must carry
  // (0 for the table's first row, the record the walk came from after it),
  // -1 when the walk did not come along the chain.
  int32_t walk_previous = -1;
  bool first_ready = false;  // sequential state: the row at next_walk already passed the condition
  // View mode: the view's selection, held open while its rows are read.
  // Unsorted, the cursor delivers its combined rows straight away (direct);
  // sorted, they were written to a file of their own (spill) and the list
  // holds their positions there.
  std::shared_ptr<ViewRows> view;
  bool view_direct = false;
  FarPtr view_record;  // direct: the row fetched ahead by the opening
  std::shared_ptr<ViewSpill> spill;
  IndexCursor index;      // index-ordered delivery (method kMethodIndexBase + column)

  bool is_free() const { return table < 0; }
  bool exhausted() const { return list.remaining == -1; }
};

// The display command's source of rows: a table by name (its own work
// cursor) or the current row of a numbered cursor.
struct RowSource {
  bool by_cursor = false;
  int cursor_index = -1;   // for a cursor reference
  RowCursor* work = nullptr;
  bool opened = false;
  bool ahead = false;      // a row was fetched ahead by first_source_row
  bool ended = false;
  FarPtr record;           // the row delivered last
};

// Whether a row source delivered a row or has none left.
enum class SourceRow { kRow, kEnd };

// Whether an opened selection has rows to come. With none, the cursor is
// exhausted and the reason reported: the notice or warning shown, or an
// ErrorCode pending.
enum class Opened : uint8_t { kRows, kNoRows };

// What one fetch gave: a row, a listed or indexed position whose row has
// gone since (fetch again), or the end of the rows.
enum class Fetch : uint8_t { kRow, kSkipped, kEnd };

// The result of a table reference as the commands name tables.
struct TableRef {
  TableKind kind = TableKind::kNone;  // kNone: the reference failed (the error is pending)
  int16_t table = -1;
  int cursor_index = -1;
};

class Selections {
 public:
  // The numbered cursors get their windows with bind_slot (the start-up
  // buffers of the memory split).
  explicit Selections(Database& db);

  // The numbered cursors an application names: 1 to kCursorCount.
  static constexpr int kCursorCount = 3;

  Database& database() { return db_; }

  void bind_slot(int i, FarPtr list_window, FarPtr row_window);
  RowCursor& cursor(int i) { return cursors_[size_t(i)]; }

  // A cursor for one command whose windows come from the buffer arena.
  RowCursor make_work_cursor();

  // Sort columns gather the selected positions into the list; the order of
  // the list is the sorter's business (set_sorter).
  Opened open_selection(int16_t table, RowCondition* condition, std::span<const int16_t> sort_columns, RowCursor& c);
  // A sequential scan of the cursor's table through `buf`: nothing for an
  // exhausted cursor; a cursor delivering from a list or an index only has
  // the window emptied; otherwise the scan starts at the table's first row
  // (or at the position a COUNT = LAST selection chose), its window loaded
  // now unless `deferred`.
  void start_scan(RowBuffer& buf, const TableInfo& table, RowCursor& c, bool deferred);
  // The record of a row delivered is put in *record.
  Fetch fetch_next(RowCursor& c, FarPtr* record);
  // As fetch_next, then the record (L + 10 bytes) copied to `destination`;
  // a length outside 1..4096 is fatal error 55.
  Fetch fetch_next_copy(RowCursor& c, FarPtr destination);
  // Whether the numbered cursor's current row is still live; it is read
  // into `buffer` (at least 4106 bytes) when it is.
  bool reread_current(int cursor_number, std::span<uint8_t> buffer);
  struct CursorCopy {
    RowCursor state;
    std::vector<uint8_t> list_window;
  };
  CursorCopy save_cursor(const RowCursor& c) const;
  void restore_current(RowCursor& c, const CursorCopy& copy);
  void close_cursor(RowCursor& c);
  // Closes and deletes the list's temporary file only (the sort, when it has
  // read the positions).
  void close_list(RowCursor& c);
  // Where the cursor's rows are read by position: the row file, or the
  // file of a sorted view's combined rows.
  RowReader& rows_of(RowCursor& c);
  // False, with pending ErrorCode 493, for a number outside 1..3.
  bool reset_cursor(int cursor_number);
  void reset_all();

  TableRef resolve_table_ref(std::span<const uint8_t> reference);
  // The column's directory index, or nothing with pending 2056 / 94.
  std::optional<int16_t> resolve_column_ref(std::span<const uint8_t> name, int16_t table);

  // As open_selection for a table; kRows for a numbered cursor, whose
  // current row (if it is still live) comes at the first fetch.
  Opened open_row_source(const TableRef& ref, RowCondition* condition, std::span<const int16_t> sort_columns,
                         RowCursor* work, RowSource& source);
  // first_source_row fetches ahead: kRow when the source has a row (the next
  // next_source_row delivers it), kEnd when it has none.
  SourceRow first_source_row(RowSource& source);
  SourceRow next_source_row(RowSource& source, FarPtr* record);
  void close_row_source(RowSource& source);

  // Orders a gathered list (the sorting part sets it).
  using Sorter = std::function<void(RowCursor&, std::span<const int16_t>)>;
  void set_sorter(Sorter s) { sorter_ = std::move(s); }
  // Opens views (without it, a view has no rows).
  void set_view_opener(ViewOpener opener) { view_opener_ = std::move(opener); }
  // The directions of the sort columns the sorter will be asked for (a
  // missing one is ascending): an index serves a single sort column only in
  // the order asked.
  void set_sort_descending(std::vector<bool> descending) { sort_descending_ = std::move(descending); }

  // --- row lists ---
  void list_begin(RowList& list);
  void list_append(RowList& list, int32_t position);
  void list_finish(RowList& list);
  // The next entry, or nothing when the list is used up or unreadable.
  std::optional<FarPtr> list_next(RowList& list);

 private:
  // The record comes back in the result rather than through a pointer, so
  // that the caller gets it whole in a register: the record in its upper
  // half, read with one move.
  struct Fetched {
    Fetch status;  // kRow or kEnd
    alignas(4) FarPtr record;
  };
  Fetched fetch_sequential(RowCursor& c);
  int32_t last_live_row(const TableInfo& t);
  void damaged();
  Opened no_rows(RowCursor& c, bool table_empty);
  // Index-ordered delivery of the whole table by one column, when its index
  // gives the sort's order; false when the rows must be sorted instead.
  bool open_in_index_order(RowCursor& c, int16_t column);
  // The rows an index condition names, tested against the whole condition
  // into the cursor's list; nothing when the index cannot serve (the caller
  // scans instead).
  std::optional<Opened> open_through_index(RowCursor& c, const IndexUse& use, std::span<const int16_t> sort_columns);

  Database& db_;
  std::array<RowCursor, kCursorCount> cursors_{};
  Opened open_view(RowCursor& c, RowCondition* condition, std::span<const int16_t> sort_columns);
  // The positions `next_position` gives, gathered into the cursor's list and
  // sorted; kNoRows (reported) when there is none.
  Opened gather_and_sort(RowCursor& c, const std::function<bool(int32_t&)>& next_position,
                         std::span<const int16_t> sort_columns, const std::function<bool()>& table_empty);

  Sorter sorter_;
  ViewOpener view_opener_;
  std::vector<bool> sort_descending_;
  bool damage_seen_ = false;  // while a selection opens: a damaged chain was met
};

}  // namespace marlin
