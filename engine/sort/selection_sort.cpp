/*
 * Turns a cursor's gathered row positions into a sorted list. SelectionSorter::sort reads each
 * position back as a row, builds a sort record from it in the buffer of a SortRuns, closes the
 * position list, and lets hand_over install the outcome as the cursor's new list, either in its
 * window or as a temporary file. DatabaseSortFiles does the file work of the runs and remembers
 * where each handle stands, so that writes following one another need no seek.
 */
#include "engine/sort/selection_sort.h"

#include <algorithm>

#include "base/errors.h"
#include "base/little_endian.h"
#include "engine/database.h"
#include "engine/row_cursor.h"
#include "platform/dos_file.h"

namespace marlin {

// ---- temporary files ---------------------------------------------------------

bool DatabaseSortFiles::create(SortFile& file) {
  file.name = db_.make_temp_file_name();
  file.handle = db_.create_data_file(file.name);
  // The name is cleared after the removal, so a later close_and_remove has nothing left to delete.
  if (file.handle < 0) {
    db_.files().remove(file.name);
    file.name.clear();
    return false;
  }
  db_.files().hold_writes(file.handle);
  positions_[file.handle] = 0;
  return true;
}

bool DatabaseSortFiles::position_at(const SortFile& file, uint64_t offset) {
  auto known = positions_.find(file.handle);
  if (known != positions_.end() && known->second == offset) return true;
  // Forgotten before the seek: if the seek fails, the position is unknown and the next call must
  // seek again.
  positions_.erase(file.handle);
  if (offset > uint64_t(INT32_MAX) || !db_.files().seek(file.handle, int32_t(offset), platform::SeekOrigin::kStart))
    return false;
  positions_[file.handle] = offset;
  return true;
}

bool DatabaseSortFiles::write_at(const SortFile& file, uint64_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  if (!position_at(file, offset)) return false;
  auto w = db_.files().write(file.handle, bytes);
  // A short write fails as well. How far the handle moved is then uncertain, so its position is
  // dropped.
  if (!w || w.value != bytes.size()) {
    positions_.erase(file.handle);
    return false;
  }
  positions_[file.handle] = offset + bytes.size();
  return true;
}

uint32_t DatabaseSortFiles::read_at(const SortFile& file, uint64_t offset, std::span<uint8_t> bytes) {
  // Reads always seek (cheap: nothing is held for a file being read), so a
  // result file that others read afterwards is never trusted to be in place.
  positions_.erase(file.handle);
  if (!position_at(file, offset)) return 0;
  uint32_t got = 0;
  // One read may bring less than asked. The loop ends when the span is full, on an error or at the
  // end of the file; the caller sees a shortfall from the count.
  while (got < bytes.size()) {
    auto r = db_.files().read(file.handle, bytes.subspan(got));
    if (!r || r.value == 0) break;
    got += r.value;
  }
  // position_at has just noted `offset`, but the reads moved the handle on. Left in place, the
  // note would let a later write at `offset` skip its seek and land in the wrong spot.
  positions_.erase(file.handle);
  return got;
}

void DatabaseSortFiles::close_and_remove(SortFile& file) {
  positions_.erase(file.handle);
  if (file.handle >= 0) db_.files().close(file.handle);
  if (!file.name.empty()) db_.files().remove(file.name);
  file = SortFile{};
}

// ---- the sort of a selection -------------------------------------------------

uint32_t sort_buffer_size(uint32_t arena_free) {
  // Also keeps the unsigned subtraction from wrapping. 60000 free bytes give 46688, 100000 give
  // the maximum of 50000, and 13312 or fewer give 0, which buffer_fits refuses.
  if (arena_free <= kSortArenaReserve) return 0;
  return std::min(kSortBufferMax, arena_free - kSortArenaReserve);
}

SelectionSorter::SelectionSorter(Database& db, Selections& selections, std::function<bool()> abort_check)
    : db_(db), selections_(selections), abort_check_(std::move(abort_check)), db_files_(db), files_(&db_files_) {}

void SelectionSorter::install() {
  // The callback holds `this`, so the sorter must stay at its address for as long as it is
  // installed.
  selections_.set_sorter([this](RowCursor& c, std::span<const int16_t> columns) { sort(c, columns); });
  selections_.set_sort_descending({});
}

Opened SelectionSorter::open_sorted(Request request, const std::function<Opened()>& open) {
  struct Reinstall {
    SelectionSorter& sorter;
    ~Reinstall() { sorter.install(); }
  } reinstall{*this};
  selections_.set_sorter([this, request = std::move(request)](RowCursor& c, std::span<const int16_t> columns) {
    sort(c, columns, request);
  });
  selections_.set_sort_descending(request.descending);
  return open();
}

void SelectionSorter::sort(RowCursor& c, std::span<const int16_t> columns, const Request& request) {
  const std::vector<bool>& descending = request.descending;
  std::vector<ValueField> fields = request.value_fields;
  // Too many value fields are no error: the sort falls back to position records.
  if (fields.size() > kMaxValueFields) fields.clear();
  aborted_ = false;
  runs_written_ = 0;
  uint32_t payload_size = kSortPayloadBytes;
  if (!fields.empty()) {
    payload_size = 0;
    // Fields of 2 and 8 bytes make a payload of 10, and the first key then starts at record offset
    // 10.
    for (const ValueField& f : fields) payload_size += f.size;
  }
  const SortKeys keys = sort_keys_for_columns(db_.catalog(), columns, descending, payload_size);
  const uint32_t r = keys.record_size;

  BufferArena& arena = db_.arena();
  // Taken before both allocations, so that releasing to it gives back the buffer and the spare
  // record together, also when an exception leaves the sort.
  const uint32_t mark = arena.mark();
  const uint32_t m = sort_buffer_size(arena.free_bytes());
  if (!SortRuns::buffer_fits(m, r)) {
    // The decision for records the merge cannot hold: refused like a buffer
    // below 2R + 100.
    selections_.close_cursor(c);
    db_.reporter().set_pending_error(sorterr::kBufferTooSmall);
    throw FatalError(dbfatal::kMemoryExhausted);
  }
  AddressSpace& mem = db_.memory();
  FarPtr buffer_at = arena.alloc(m);
  FarPtr spare_at = arena.alloc(r);
  struct ReleaseArena {
    BufferArena& arena;
    uint32_t mark;
    ~ReleaseArena() { arena.release(mark); }
  } release{arena, mark};

  bool ok = true;
  {
    SortRuns runs(keys, mem.bytes(buffer_at, m), mem.bytes(spare_at, r), *files_, abort_check_);
    // The positions gathered by the selection, each read back as its row.
    while (std::optional<FarPtr> entry = selections_.list_next(c.list)) {
      const int32_t at = int32_t(mem.read32(*entry));
      WindowRecord row = selections_.rows_of(c).row_at_through_window(c.window, at);
      // Must come before next_record, which counts a record as soon as it hands out the space; a
      // row skipped after that would leave an unfilled record in the sort.
      if (row.status != WindowStatus::kLive) continue;
      // Null means that the user stopped while a full buffer was being sorted. The record has to
      // be filled before the next call, which may sort the buffer and write it out.
      uint8_t* record = runs.next_record();
      if (!record) {
        ok = false;
        break;
      }
      std::span<const uint8_t> data = mem.bytes(row.data(), uint32_t(row.length));
      // The payload goes straight into the record, the keys after it.
      if (fields.empty()) {
        put_le32(record, uint32_t(at));
      } else {
        // Slots beyond a short data part read as zeros.
        size_t p = 0;
        for (const ValueField& f : fields) {
          copy_slot(record + p, data, f.row_offset, f.size);
          p += f.size;
        }
      }
      copy_sort_keys(keys, data, record);
    }
    // The position list has served; its file goes before the result comes.
    selections_.close_list(c);
    if (ok) ok = runs.finish();
    runs_written_ = runs.runs_written();
    if (ok) hand_over(c, runs);
    // Has to follow hand_over, which sets the position method.
    if (ok && !fields.empty()) c.method = kMethodRecords;
  }
  if (!ok) {
    aborted_ = true;
    c.list.remaining = -1;
  }
}

void SelectionSorter::hand_over(RowCursor& c, SortRuns& runs) {
  RowList& list = c.list;
  // An entry is the whole sort record, keys included, so the cursor steps over the keys from one
  // payload to the next.
  list.entry_size = uint16_t(runs.record_size());
  list.next_offset = 0;
  list.remaining = int32_t(runs.count());
  list.count = uint32_t(runs.count());
  list.handle = -1;
  list.file_name.clear();
  c.method = kMethodPositions;
  if (runs.count() == 0) {
    list.remaining = -1;
    return;
  }
  if (!runs.in_memory()) {
    // Ownership of the file passes to the cursor; the destructor of `runs` no longer finds it to
    // remove. The window bounds of -1 below say that nothing of it is loaded yet.
    SortFile merged = runs.release_result();
    list.file_name = merged.name;
    list.handle = merged.handle;
    list.window_start = -1;
    list.window_end = -1;
    return;
  }
  std::span<const uint8_t> bytes = runs.memory_result();
  if (bytes.size() < kListWindowBytes) {
    // The copy is needed because the sort buffer goes back to the arena when the sort ends.
    // window_end is inclusive: 10 records of 20 bytes give 0 to 199.
    db_.memory().copy_in(list.window.linear(), bytes);
    list.window_start = 0;
    list.window_end = int32_t(bytes.size()) - 1;
    return;
  }
  // Too large for the window, and the buffer is about to be released, so the records move to a
  // file.
  SortFile own;
  own.name = db_.make_temp_file_name();
  own.handle = db_.create_data_file(own.name);  // sets pending 31 with the name
  if (own.handle < 0) {
    db_.files().remove(own.name);
    aborted_ = true;
    list.remaining = -1;
    return;
  }
  if (!db_files_.write_at(own, 0, bytes)) {
    // The list has not taken the file over yet, so it must be removed here before the throw.
    db_files_.close_and_remove(own);
    throw FatalError(dbfatal::kWriteFailed);
  }
  list.file_name = own.name;
  list.handle = own.handle;
  list.window_start = -1;
  list.window_end = -1;
}

}  // namespace marlin
