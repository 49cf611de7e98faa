#pragma once
// The pages of the index file and the invariants every writer keeps.
//
// The index file is an array of 512-byte pages numbered from 1. A node page
// holds up to 42 entries of 12 bytes in ascending key order:
//   0  key (4 bytes)
//   4  long: interior entry: minus the child's page number; leaf entry: the
//      row position, 0 for no row, any nonzero value for a key with a
//      duplicate chain
//   8  byte: 1 + slot of the chain's first element, 0 without a chain
//   9  3 bytes: page of that element (24-bit)
// The last used entry of a node carries its upper bound: a child's last key
// equals the key of the parent entry that leads to it, and the root's last
// key is 0x7FFFFFFF (whose bytes 8..11 hold the writer's duplicate-page fill
// state: next free slot + 1 and the page being filled). The anchor page of a
// column (its ColumnDescriptor) is the root; a tree has at most five levels.
//
// A duplicate page holds 64 elements of 8 bytes:
//   0  byte: 1 + slot of the next element, 0 at the end of the chain
//   1  3 bytes: page of the next element
//   4  long: row position, 0 for an element without a row
// A key with one row keeps it in its leaf entry; a key with several keeps
// them all in its chain.
#include <array>
#include <cstdint>

#include "base/little_endian.h"
#include "engine/index/index_keys.h"

namespace marlin {

namespace index_page {
inline constexpr uint32_t kPageBytes = 512;
inline constexpr int kEntryBytes = 12;
inline constexpr int kMaxEntries = 42;
inline constexpr int kElementBytes = 8;
inline constexpr int kElementsPerPage = 64;
inline constexpr int kMaxLevels = 5;  // the anchor page and four below it
}  // namespace index_page

using IndexPage = std::array<uint8_t, index_page::kPageBytes>;

// A reference to a duplicate-chain element: page and slot, page 0 for none.
struct ChainLink {
  int32_t page = 0;
  int slot = 0;
  bool none() const { return page == 0; }
};

inline ChainLink decode_link(const uint8_t* p) {
  if (p[0] == 0) return {};
  return {int32_t(uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16), p[0] - 1};
}

inline void encode_link(uint8_t* p, ChainLink link) {
  p[0] = link.none() ? 0 : uint8_t(link.slot + 1);
  uint32_t page = link.none() ? 0 : uint32_t(link.page);
  p[1] = uint8_t(page);
  p[2] = uint8_t(page >> 8);
  p[3] = uint8_t(page >> 16);
}

struct IndexEntry {
  IndexKey key = 0;
  int32_t pointer = 0;
  ChainLink chain;
  bool leads_down() const { return pointer < 0; }
  bool has_chain() const { return pointer != 0 && !chain.none(); }
};

inline IndexEntry read_entry(const IndexPage& page, int i) {
  const uint8_t* p = page.data() + i * index_page::kEntryBytes;
  return {le32(p), le32s(p + 4), decode_link(p + 8)};
}

inline void write_entry(IndexPage& page, int i, const IndexEntry& e) {
  uint8_t* p = page.data() + i * index_page::kEntryBytes;
  put_le32(p, e.key);
  put_le32(p + 4, uint32_t(e.pointer));
  encode_link(p + 8, e.chain);
}

struct ChainElement {
  ChainLink next;
  int32_t position = 0;
};

inline ChainElement read_element(const IndexPage& page, int slot) {
  const uint8_t* p = page.data() + slot * index_page::kElementBytes;
  return {decode_link(p), le32s(p + 4)};
}

inline void write_element(IndexPage& page, int slot, const ChainElement& e) {
  uint8_t* p = page.data() + slot * index_page::kElementBytes;
  encode_link(p, e.next);
  put_le32(p + 4, uint32_t(e.position));
}

// The number of the entry that carries `bound`, or -1 when none of the 42
// does (a damaged node).
inline int find_last_entry(const IndexPage& page, IndexKey bound) {
  for (int i = 0; i < index_page::kMaxEntries; ++i)
    if (le32(page.data() + i * index_page::kEntryBytes) == bound) return i;
  return -1;
}

}  // namespace marlin
