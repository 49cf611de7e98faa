/*
 * Converts table descriptors, column descriptors and row headers between their in-memory structs
 * and fixed little-endian byte layouts, and names between strings and 8-byte fields. Each decode
 * and encode pair uses the same offsets, so a field must be moved in both, or a catalog written
 * back would no longer load correctly.
 */
#include "engine/database_format.h"

#include <algorithm>

#include "base/little_endian.h"

namespace marlin {

namespace {

Name8 copy8(const uint8_t* p) {
  Name8 n;
  std::copy(p, p + 8, n.begin());
  return n;
}

}  // namespace

TableDescriptor decode_table_descriptor(std::span<const uint8_t, dbfile::kTableDescriptorSize> b) {
  const uint8_t* p = b.data();
  TableDescriptor t;
  t.name = copy8(p);
  t.read_password = copy8(p + 8);
  t.modify_password = copy8(p + 16);
  t.row_words = le16(p + 24);
  t.column_count = le16s(p + 26);
  t.row_count = le32s(p + 28);
  t.first_row = le32s(p + 32);
  t.last_row = le32s(p + 36);
  t.first_column = le16s(p + 40);
  return t;
}

void encode_table_descriptor(const TableDescriptor& t, std::span<uint8_t, dbfile::kTableDescriptorSize> b) {
  uint8_t* p = b.data();
  std::copy(t.name.begin(), t.name.end(), p);
  std::copy(t.read_password.begin(), t.read_password.end(), p + 8);
  std::copy(t.modify_password.begin(), t.modify_password.end(), p + 16);
  put_le16(p + 24, t.row_words);
  // The casts keep the bit pattern, so a negative value survives the round trip: -3 is stored as
  // FD FF and le16s returns -3.
  put_le16(p + 26, uint16_t(t.column_count));
  put_le32(p + 28, uint32_t(t.row_count));
  put_le32(p + 32, uint32_t(t.first_row));
  put_le32(p + 36, uint32_t(t.last_row));
  put_le16(p + 40, uint16_t(t.first_column));
}

ColumnDescriptor decode_column_descriptor(std::span<const uint8_t, dbfile::kColumnDescriptorSize> b) {
  const uint8_t* p = b.data();
  ColumnDescriptor c;
  c.name = copy8(p);
  c.position = le16s(p + 8);
  c.type = le16s(p + 10);
  c.length = le16s(p + 12);
  c.index_anchor = le32s(p + 14);
  return c;
}

void encode_column_descriptor(const ColumnDescriptor& c, std::span<uint8_t, dbfile::kColumnDescriptorSize> b) {
  uint8_t* p = b.data();
  std::copy(c.name.begin(), c.name.end(), p);
  put_le16(p + 8, uint16_t(c.position));
  put_le16(p + 10, uint16_t(c.type));
  put_le16(p + 12, uint16_t(c.length));
  put_le32(p + 14, uint32_t(c.index_anchor));
}

Name8 make_name8(std::string_view name) {
  Name8 n;
  // Short names are padded with blanks and long ones cut without notice: "EMPLOYEES" becomes
  // "EMPLOYEE".
  n.fill(' ');
  for (size_t i = 0; i < 8 && i < name.size(); ++i) n[i] = uint8_t(name[i]);
  return n;
}

std::string name8_text(const Name8& name) {
  std::string s;
  for (uint8_t c : name) {
    // A zero byte ends the name early; after that only trailing blanks are dropped, and blanks
    // inside it stay.
    if (c == 0) break;
    s.push_back(char(c));
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void encode_row_header(const RowHeader& h, uint8_t* p) {
  // Fills 10 bytes, which the caller must provide. The row walks in row_file_estimates read the
  // links and the length at these same offsets.
  put_le32(p, uint32_t(h.next));
  put_le32(p + 4, uint32_t(h.previous));
  put_le16(p + 8, uint16_t(h.length));
}

}  // namespace marlin
