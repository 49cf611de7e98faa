/*
 * Reads row records by 1-based file position and walks the links between them, checking lengths
 * and links along the way. Records go either straight into a caller's buffer or through a
 * RowBuffer window in the emulated memory. A scan is set up by start_scan and then advanced by
 * next_row_in_scan, whose place lives in the window's own fields. A random access through the same
 * window therefore moves the scan with it.
 */
#include "engine/row_reader.h"

#include <algorithm>
#include <cstdlib>

#include "base/little_endian.h"

namespace marlin {

using dbfile::kMaxRowLength;
using dbfile::kRowHeaderSize;
using dbfile::kWindowBytes;

RecordKind RowReader::read_record(int32_t position, std::span<uint8_t> buffer) {
  if (position < 1 || buffer.size() < kRowHeaderSize) return RecordKind::kInvalid;
  uint32_t offset = uint32_t(position - 1);
  // The first read takes the 10-byte header and four data bytes, so a row of up to 4 bytes needs
  // no second read. A length of 300 leaves 296 bytes to fetch at offset + 14.
  if (buffer.size() >= dbfile::kRowReadBuffer) {
    uint32_t n = file_.read_at(offset, buffer.first(14));
    if (n < kRowHeaderSize) return RecordKind::kInvalid;
    int16_t length = le16s(&buffer[8]);
    if (length == 0) return RecordKind::kEmpty;
    if (length < 0) return length >= -kMaxRowLength ? RecordKind::kDeleted : RecordKind::kInvalid;
    if (length > kMaxRowLength) return RecordKind::kInvalid;
    if (length > 4) {
      uint32_t rest = uint32_t(length - 4);
      if (file_.read_at(offset + 14, buffer.subspan(14, rest)) < rest) return RecordKind::kInvalid;
    } else if (n < kRowHeaderSize + uint32_t(length)) {
      return RecordKind::kInvalid;
    }
    return RecordKind::kLive;
  }
  // With a smaller buffer only the header is sure to be there: kLive does not prove that the data
  // part was read or lies within the file.
  if (file_.read_at(offset, buffer) < kRowHeaderSize) return RecordKind::kInvalid;
  int16_t length = le16s(&buffer[8]);
  if (length == 0) return RecordKind::kEmpty;
  if (length < -kMaxRowLength || length > kMaxRowLength) return RecordKind::kInvalid;
  return length > 0 ? RecordKind::kLive : RecordKind::kDeleted;
}

LiveRow RowReader::read_live_row_from(int32_t position, std::span<uint8_t> buffer, bool accept, int32_t limit) {
  RecordKind first = read_record(position, buffer);
  if (first == RecordKind::kLive) return LiveRow::kLive;
  RecordKind kind = first;
  int32_t at = position;
  while (kind == RecordKind::kEmpty || kind == RecordKind::kDeleted) {
    int32_t next = le32s(&buffer[0]);
    // Requiring each link to point forward guarantees that the walk ends, even on a circular
    // chain.
    if (next == 0 || next <= at || next > limit) break;
    at = next;
    kind = read_record(at, buffer);
    if (kind == RecordKind::kLive)
      return accept ? LiveRow::kLive : (first == RecordKind::kEmpty ? LiveRow::kAfterEmpty : LiveRow::kAfterDeleted);
  }
  if (buffer.size() >= kRowHeaderSize) put_le16(&buffer[8], 0xFFFF);
  return LiveRow::kNone;
}

int32_t RowReader::first_live_row(const TableInfo& table, bool* damaged) {
  uint8_t header[kRowHeaderSize];
  int32_t at = table.first_row;
  int32_t previous = 0;
  while (at != 0) {
    // A link past last_row ends the walk without reporting damage.
    if (at < 1 || at > table.last_row) break;
    RecordKind kind = read_record(at, header);
    if (kind != RecordKind::kInvalid && le32s(&header[4]) != previous) kind = RecordKind::kInvalid;
    if (kind == RecordKind::kLive) return at;
    int32_t next = le32s(header);
    if (kind == RecordKind::kInvalid || (next != 0 && next <= at)) {
      // The flag is only ever set, so the caller must clear it first.
      if (damaged) *damaged = true;
      return 0;
    }
    previous = at;
    at = next;
  }
  return 0;
}

void RowReader::load_window(RowBuffer& buf, int32_t position) {
  // Position 1000 gives start 513. A record begins at most 511 bytes into the window, and the
  // longest takes 4106, so any valid one fits the 5120 bytes after one load.
  buf.start = int32_t(((uint32_t(position) - 1) / dbfile::kBlockSize) * dbfile::kBlockSize + 1);
  auto data = mem_.bytes(buf.data, kWindowBytes);
  uint32_t n = file_.read_at(uint32_t(buf.start - 1), data);
  buf.end = buf.start + int32_t(n) - 1;
}

// The slow part of row_at_through_window: a one-shot unbuffered read, or a
// record that is not (wholly) in the window yet.
WindowRecord RowReader::reload_through_window(RowBuffer& buf, int32_t position) {
  if (position < 1) return WindowRecord{};
  if (buf.unbuffered_next) {
    // Read straight from the file into the window: the record as it is now.
    buf.unbuffered_next = false;
    auto data = mem_.bytes(buf.data, kWindowBytes);
    uint32_t n = file_.read_at(uint32_t(position - 1), data.first(dbfile::kRowReadBuffer));
    buf.start = position;
    buf.end = position + int32_t(n) - 1;
  }
  WindowRecord r = record_in_window(buf, position);
  // A bad length is not retried, since loading the same bytes again would not change it.
  if (r.status == WindowStatus::kNone || r.status == WindowStatus::kBeyondWindow) {
    load_window(buf, position);
    r = record_in_window(buf, position);
  }
  if (r.status < WindowStatus::kDeleted) {
    r.status = WindowStatus::kNone;
    return r;
  }
  buf.current = position - buf.start;
  return r;
}

void RowReader::start_scan(RowBuffer& buf, int32_t first, int32_t last, uint32_t fixed_size, bool from_table_start) {
  buf.advance_pending = false;
  buf.scan_last = last;
  buf.previous_expected = from_table_start ? 0 : -1;
  if (first <= 0) {
    buf.current = -1;
    return;
  }
  // Enough to reach the last row's fixed part: first 1, last 101 and fixed size 40 give 150 bytes.
  // The 64-bit sum cannot overflow before it is clamped.
  int64_t want = int64_t(last) - first + int64_t(fixed_size) + kRowHeaderSize;
  uint32_t n = uint32_t(std::clamp<int64_t>(want, kRowHeaderSize, kWindowBytes));
  auto data = mem_.bytes(buf.data, kWindowBytes);
  uint32_t got = file_.read_at(uint32_t(first - 1), data.first(n));
  buf.start = first;
  buf.end = first + int32_t(got) - 1;
  buf.current = 0;
}

WindowRecord RowReader::next_row_in_scan(RowBuffer& buf, int32_t last_position, bool* damaged) {
  auto broken = [&] {
    if (damaged) *damaged = true;
    buf.current = -1;
    buf.advance_pending = false;
    return WindowRecord{};
  };
  if (buf.current < 0) return WindowRecord{};
  int32_t at = buf.start + buf.current;
  if (buf.advance_pending) {
    buf.advance_pending = false;
    WindowRecord here = record_in_window(buf, at);
    if (here.status == WindowStatus::kNone || here.status == WindowStatus::kBadLength) return broken();
    // The link is taken from the window now, not remembered from the delivery. Zero must be tested
    // before the forward check, which would otherwise report a normal end as damage.
    int32_t next = here.next;
    if (next == 0 || next > last_position) {
      buf.current = -1;
      return WindowRecord{};
    }
    if (next <= at) return broken();
    buf.previous_expected = at;
    at = next;
  }
  WindowRecord r = row_at_through_window(buf, at);
  // Deleted and empty rows are handed out too, with status kDeleted, so the caller has to pass
  // over them.
  if (r.status == WindowStatus::kNone) return broken();
  if (buf.previous_expected >= 0 && r.previous != buf.previous_expected) return broken();
  buf.advance_pending = true;
  return r;
}

}  // namespace marlin
