/*
 * Finds where one column's value lies in the current row and how long it is: the descriptor gives
 * the slot, the slot is checked against the row's data length before it is read, and a NOTE is
 * then followed from its slot to its bytes.
 */
#include "engine/conditions/row_columns.h"

#include <algorithm>

#include "base/address_space.h"
#include "values/type_code.h"

namespace marlin {

uint16_t trimmed_text_length(std::span<const uint8_t> chars) {
  size_t n = chars.size();
  while (n > 0 && chars[n - 1] == ' ') --n;
  return uint16_t(n == 0 ? chars.size() : n);
}

std::optional<ColumnSlot> row_column(const AddressSpace& mem, const Catalog& catalog, const ConditionContext& cx,
                                     int16_t column) {
  if (!cx.table || column < 0 || column >= catalog.column_count()) return std::nullopt;
  // Read per row and per reference: the descriptor itself, not a working copy.
  const ColumnDescriptor& d = catalog.columns[size_t(column)];
  ColumnSlot s;
  s.type = uint16_t(d.type < 0 ? -d.type : d.type);
  s.number = column;
  // Positions count 2-byte words from 1: position 3 lies 4 bytes into the row.
  s.slot = cx.row.plus(2 * d.position - 2);
  // A slot that does not lie inside the row's data (a damaged row) is not
  // read.
  const uint32_t slot_end = uint32_t(2 * d.position - 2) + (s.type == kText ? uint32_t(d.length > 0 ? d.length : 0)
                                                                            : std::max<uint32_t>(4, fixed_payload_size(s.type)));
  if (slot_end > uint32_t(cx.data_length > 0 ? cx.data_length : 0)) return std::nullopt;
  // A short TEXT at the row's end can have fewer than 4 bytes left, and the marker read must not
  // run past the row.
  if (s.type != kNote && uint32_t(2 * d.position - 2) + 4 <= uint32_t(cx.data_length))
    s.null = mem.read32(s.slot) == kNullMarker;
  if (s.type == kText) {
    s.length = trimmed_text_length(mem.bytes(s.slot, uint32_t(d.length > 0 ? d.length : 0)));
  } else if (s.type == kNote) {
    uint16_t word = mem.read16(s.slot);
    uint16_t length = mem.read16(s.slot.plus(2));
    // The word counts from 1 like a position: 11 gives byte 20. Word 0 means no note, so its
    // length is forced to 0.
    uint32_t at = word == 0 ? 0 : (uint32_t(word) - 1) * 2;
    if (word == 0) length = 0;
    if (at + length > uint32_t(cx.data_length > 0 ? cx.data_length : 0)) return std::nullopt;
    s.slot = cx.row.plus(int(at));
    s.length = trimmed_text_length(mem.bytes(s.slot, length));
    s.null = length >= 4 && mem.read32(s.slot) == kNullMarker;
  } else {
    s.length = fixed_payload_size(s.type);
  }
  return s;
}

}  // namespace marlin
