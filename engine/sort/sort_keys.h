#pragma once
// Sort keys and sort records.
//
// A sort record is a payload (the row position, 4 bytes) followed by the
// keys in sort-list order, each a copy of the column's slot. Records compare
// key by key with the slot order (compare_slots); a descending key swaps the
// outcome of that key only.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/short_copy.h"
#include "engine/catalog.h"

namespace marlin {

class EngineReporter;

inline constexpr size_t kMaxSortColumns = 10;
inline constexpr uint32_t kSortPayloadBytes = 4;

// ErrorCodes of the sort-key list.
namespace sorterr {
inline constexpr int16_t kNoteColumn = -5;
inline constexpr int16_t kColumnNotFound = -18;
inline constexpr int16_t kBufferTooSmall = 2047;
inline constexpr int16_t kTooManyColumns = 2061;
}  // namespace sorterr

// One requested sort column: its name and direction (only the low byte
// counts: 0 ascending, anything else descending).
struct SortColumn {
  std::string name;
  uint16_t direction = 0;
};

struct SortKey {
  uint16_t row_offset = 0;     // the slot in the row's data part
  uint16_t record_offset = 0;  // the key in the sort record
  uint16_t size = 0;           // the slot size
  int16_t type = 0;            // as stored; compare_slots takes its absolute value
  bool descending = false;
  int16_t column = -1;         // directory index
};

struct SortKeys {
  std::vector<SortKey> keys;
  uint32_t payload_size = kSortPayloadBytes;
  uint32_t record_size = kSortPayloadBytes;  // R
};

// Resolves the names among the table's columns. False with pending
// ErrorCode 2061 (more than 10), -18 (not a column; the name is message
// parameter 1) or -5 (a NOTE column).
bool build_sort_keys(std::span<const SortColumn> list, const Catalog& catalog, int16_t table,
                     EngineReporter& reporter, SortKeys& out);
// The same for columns already looked up (directory indexes), behind a
// payload of `payload_size` bytes.
SortKeys sort_keys_for_columns(const Catalog& catalog, std::span<const int16_t> columns,
                               const std::vector<bool>& descending, uint32_t payload_size = kSortPayloadBytes);

// 0 equal, 1 a before b, 2 b before a.
inline constexpr int kRecordsEqual = 0;
inline constexpr int kRecordFirst = 1;
inline constexpr int kRecordSecond = 2;
int compare_records(const SortKeys& keys, const uint8_t* a, const uint8_t* b);

// Copies `size` bytes of the row's data part from `offset` to `out`; what
// lies beyond the data part reads as zeros. Inline: the sort copies every
// listed slot of every row.
inline void copy_slot(uint8_t* out, std::span<const uint8_t> row_data, size_t offset, size_t size) {
  if (offset <= row_data.size() && size <= row_data.size() - offset) {
    copy_short(out, row_data.data() + offset, size);
    return;
  }
  const size_t n = offset < row_data.size() ? row_data.size() - offset : 0;
  if (n > 0) std::memcpy(out, row_data.data() + offset, n);
  std::memset(out + n, 0, size - n);
}

// Fills a record from the row's data part: the payload, then each key copied
// from its slot (a slot beyond a short data part reads as zeros).
void build_sort_record(const SortKeys& keys, std::span<const uint8_t> payload, std::span<const uint8_t> row_data,
                       uint8_t* record);
// The keys' part of a record whose payload is already in place.
inline void copy_sort_keys(const SortKeys& keys, std::span<const uint8_t> row_data, uint8_t* record) {
  for (const SortKey& k : keys.keys) copy_slot(record + k.record_offset, row_data, k.row_offset, k.size);
}

}  // namespace marlin
