#pragma once
// Reading rows from the row file: unbuffered reads of one record, the walk
// to the next live record, and the 5120-byte RowBuffer windows through which
// scans and random accesses read.
//
// Every length and link is checked before it is used: a record's length must
// be within -4096..4096, a record must lie wholly inside the window before a
// pointer to it is handed out, and a walk along next links only goes
// forward (a link that does not lie beyond its own record ends the walk as
// damage). So a damaged row file ends a scan, it never loops or reads beyond
// a buffer.
#include <cstdint>
#include <span>
#include <vector>

#include "base/address_space.h"
#include "engine/catalog.h"
#include "base/byte_source.h"
#include "engine/database_format.h"

namespace marlin {

// The bytes of a file by offset; Database serves the open row file, tests
// and the fuzz target serve bytes in memory.
using FileBytes = ByteSource;
using MemoryFileBytes = MemoryByteSource;

// A read window over the row file. The data lives in the emulated memory.
struct RowBuffer {
  FarPtr data;           // kWindowBytes bytes
  int32_t start = 0;     // position of the first byte held
  int32_t end = -1;      // position of the last byte held; end < start: nothing held
  int32_t current = -1;  // offset of the current record in the data, -1 none
  bool unbuffered_next = false;  // one-shot: the next random access bypasses the window
  // Scan state: the last position a scan may visit, and whether the record
  // at `current` has been handed out (the walk moves past it on the next call).
  int32_t scan_last = 0;
  bool advance_pending = false;
  // The previous link the record at `current` must carry: 0 for the table's
  // first row, the record the scan came from after it; -1 not known.
  int32_t previous_expected = -1;

  void invalidate() {
    end = -1;
    start = 0;
    current = -1;
    advance_pending = false;
    previous_expected = -1;
  }
};

// Result kinds of one record read.
enum class RecordKind { kLive, kEmpty, kDeleted, kInvalid };

// What a read through a window found: a live record, a deleted (or empty)
// one, or none: not within the file, or damaged. The window's own reads also
// tell apart a header whose length no record can have and a record that
// goes on beyond the window (a reload reads it); neither is handed out. As
// wide as the int it replaced, so that the record keeps its layout on the
// scan's path.
enum class WindowStatus : int32_t { kBeyondWindow = -3, kBadLength = -2, kNone = -1, kDeleted = 0, kLive = 1 };

// What read_live_row_from put in the buffer: the live record asked for (or
// the one after it, when the caller accepts that), a live record after an
// empty or a deleted one that the caller did not accept, or none.
enum class LiveRow : uint8_t { kLive, kAfterEmpty, kAfterDeleted, kNone };

// A record handed out through a window.
struct WindowRecord {
  WindowStatus status = WindowStatus::kNone;
  FarPtr record;          // the record header in the window
  int32_t position = 0;
  int16_t length = 0;     // as stored (negative for a deleted row)
  int32_t next = 0;
  int32_t previous = 0;
  FarPtr data() const { return record.plus(int(dbfile::kRowHeaderSize)); }
};

class RowReader {
 public:
  RowReader(AddressSpace& memory, FileBytes& file) : mem_(memory), file_(file) {}

  AddressSpace& memory() { return mem_; }

  // The record at `position` into the buffer: at least kRowReadBuffer bytes
  // read the header and then the data part; a smaller buffer gets exactly its
  // size.
  RecordKind read_record(int32_t position, std::span<uint8_t> buffer);

  // The record at `position`, or the first live one after it along the next
  // links (up to `limit`): kLive when the record itself is live, or after
  // following links with `accept`; without it kAfterEmpty or kAfterDeleted
  // says what the first record was. When the chain ends first, the buffer's
  // length word is -1 and the result kNone. The buffer must hold at least
  // kRowReadBuffer bytes.
  LiveRow read_live_row_from(int32_t position, std::span<uint8_t> buffer, bool accept, int32_t limit = INT32_MAX);

  // Position of the first live row of the table, or 0; `damaged` (when
  // given) is set when the chain is broken before a live row is found, or a
  // record's previous link is not the record before it (0 for the first).
  int32_t first_live_row(const TableInfo& table, bool* damaged = nullptr);

  // Brings `position` into the window at its 512-byte boundary.
  void load_window(RowBuffer& buf, int32_t position);
  // The record at `position` through the window (loading and reloading as
  // needed); status kNone when it does not lie within the file or its length
  // is out of range. Inline for the record that already lies in the window, the
  // case of almost every row of a scan.
  WindowRecord row_at_through_window(RowBuffer& buf, int32_t position);

  // A sequential scan over positions first..last; `fixed_size` sizes the
  // first read. An empty chain (first 0) leaves `current` at -1.
  // `from_table_start`: first is the table's first row, which has no
  // previous row.
  void start_scan(RowBuffer& buf, int32_t first, int32_t last, uint32_t fixed_size, bool from_table_start = false);
  // The current record of the scan; the next call moves on along its next
  // link. Status kNone at the end; `damaged` is set when the chain is broken or
  // a record's previous link is not the record the scan came from.
  WindowRecord next_row_in_scan(RowBuffer& buf, int32_t last_position, bool* damaged = nullptr);

 private:
  WindowRecord record_in_window(const RowBuffer& buf, int32_t position) const;
  WindowRecord reload_through_window(RowBuffer& buf, int32_t position);

  AddressSpace& mem_;
  FileBytes& file_;
};

inline WindowRecord RowReader::record_in_window(const RowBuffer& buf, int32_t position) const {
  WindowRecord r;
  r.position = position;
  if (position < buf.start || int64_t(position) + dbfile::kRowHeaderSize - 1 > buf.end) return r;
  const uint32_t off = uint32_t(position - buf.start);
  const RowHeader h = decode_row_header(mem_.bytes(buf.data.plus(int(off)), dbfile::kRowHeaderSize).data());
  r.next = h.next;
  r.previous = h.previous;
  r.length = h.length;
  r.record = buf.data.plus(int(off));
  if (h.length < -dbfile::kMaxRowLength || h.length > dbfile::kMaxRowLength) {
    r.status = WindowStatus::kBadLength;
    return r;
  }
  const int32_t size = h.length < 0 ? -int32_t(h.length) : int32_t(h.length);
  if (int64_t(position) + dbfile::kRowHeaderSize + size - 1 > buf.end) {
    r.status = WindowStatus::kBeyondWindow;
    return r;
  }
  r.status = h.length >= 1 ? WindowStatus::kLive : WindowStatus::kDeleted;
  return r;
}

inline WindowRecord RowReader::row_at_through_window(RowBuffer& buf, int32_t position) {
  if (!buf.unbuffered_next && position >= 1) {
    WindowRecord r = record_in_window(buf, position);
    if (r.status >= WindowStatus::kDeleted) {
      buf.current = position - buf.start;
      return r;
    }
    if (r.status == WindowStatus::kBadLength) {
      r.status = WindowStatus::kNone;  // reloading would not mend it
      return r;
    }
  }
  return reload_through_window(buf, position);
}

}  // namespace marlin
