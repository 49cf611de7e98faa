#pragma once
// Sorting a selection: the gathered positions of a cursor become sort
// records, are sorted (in memory, or in runs merged through temporary
// files), and go back to the cursor as its list, whose entries are the sort
// records (each begins with its row position, so the cursor reads them as a
// position list).
//
// Buffer: M = min(50000, free arena - 13312) bytes from the arena, given
// back when the sort ends. A buffer below 2R + 100, or one whose merge
// thirds cannot hold a record (M < 3R), is pending ErrorCode 2047 and fatal
// error 58. There is no expanded memory here, so the page-frame variant of
// the buffer does not arise.
//
// The result reaches the cursor from memory when it takes less than 4106
// bytes, else from a temporary file of the cursor's own (the merged file, or
// one written from the buffer). When that file cannot be made: pending
// ErrorCode 31 with its name, and the selection has no rows.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <span>
#include <vector>

#include "engine/sort/sort_keys.h"
#include "engine/sort/sort_runs.h"

namespace marlin {

class Database;
class Selections;
struct RowCursor;
enum class Opened : uint8_t;

inline constexpr uint32_t kSortBufferMax = 50000;
inline constexpr uint32_t kSortArenaReserve = 13312;

// The database's temporary files for a sort.
class DatabaseSortFiles final : public SortFileSystem {
 public:
  explicit DatabaseSortFiles(Database& db) : db_(db) {}
  bool create(SortFile& file) override;
  bool write_at(const SortFile& file, uint64_t offset, std::span<const uint8_t> bytes) override;
  uint32_t read_at(const SortFile& file, uint64_t offset, std::span<uint8_t> bytes) override;
  void close_and_remove(SortFile& file) override;

 private:
  // Moves the handle to `offset` unless it is there already: a seek writes
  // out the held bytes, so the runs and merge passes, which write each file
  // front to back, go to the host in large writes.
  bool position_at(const SortFile& file, uint64_t offset);

  Database& db_;
  // Where each open temporary file's position is known to be.
  std::unordered_map<int, uint64_t> positions_;
};

// The sort buffer for a record size, from what the arena has free.
uint32_t sort_buffer_size(uint32_t arena_free);

class SelectionSorter {
 public:
  // `abort_check` asks the abort prompt: true when the user stops.
  SelectionSorter(Database& db, Selections& selections, std::function<bool()> abort_check);

  // Makes the selections call this sorter for their sort columns: every
  // column ascending, position records.
  void install();

  // A value-list sort: the payload of each record is these slots of the row
  // (at most 5), one after another, and the cursor delivers the records
  // themselves (method 1) instead of reading each row again by its position.
  struct ValueField {
    uint16_t row_offset = 0;
    uint16_t size = 0;
  };
  static constexpr size_t kMaxValueFields = 5;

  // What a command asks of its sort beyond the columns: their directions in
  // their order (a missing one sorts ascending) and the value fields (none:
  // position records).
  struct Request {
    std::vector<bool> descending;
    std::vector<ValueField> value_fields;
  };

  // Runs `open`, which opens the command's selection, with the selections'
  // sorter callback carrying `request`; the plain callback of install() is
  // back when it returns, by any way.
  Opened open_sorted(Request request, const std::function<Opened()>& open);

  // Orders the cursor's gathered list by the columns. A failed sort (the
  // user aborted, the list file could not be made) leaves the cursor
  // exhausted and aborted() true.
  void sort(RowCursor& c, std::span<const int16_t> columns, const Request& request = {});
  bool aborted() const { return aborted_; }
  // Runs the last sort wrote to its temporary file (0: it fit in memory).
  size_t runs_written() const { return runs_written_; }
  void clear_aborted() { aborted_ = false; }

  // For tests: files of the sort itself (default the database's).
  void set_files(SortFileSystem* files) { files_ = files; }

 private:
  void hand_over(RowCursor& c, SortRuns& runs);

  Database& db_;
  Selections& selections_;
  std::function<bool()> abort_check_;
  DatabaseSortFiles db_files_;
  SortFileSystem* files_;
  bool aborted_ = false;
  size_t runs_written_ = 0;
};

}  // namespace marlin
