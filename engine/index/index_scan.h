#pragma once
// Ordered scans of one column's index: the descent from the anchor page to
// the first leaf position of a key range, then the rows in key order (or
// its reverse), each key's duplicate chain in chain order at its place.
//
// With bounds, a key qualifies when it lies above the low key (or equals it
// with include_low) and below the high key (or equals it with include_high).
// The first key that does not qualify ends the scan once a row has been
// delivered; before that, one such key is skipped (the descent stands on
// the first key at or above the bound it starts from, which an exclusive
// bound, or a descending scan, steps over).
//
// Every page is checked before it is used: a page outside the file, a node
// without its upper bound, a path deeper than five levels, more node loads
// than the file has pages or a chain longer than the file's elements end the
// scan with `damaged` set, so a damaged index never loops or reads outside
// the file.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/index/index_file.h"

namespace marlin {

enum class IndexDirection : uint8_t { kAscending = 0, kDescending = 1 };

struct IndexRange {
  bool bounded = false;
  IndexKey low = 0, high = 0;
  bool include_low = true, include_high = true;

  static IndexRange whole() { return {}; }
  static IndexRange between(IndexKey low, IndexKey high, bool include_low = true, bool include_high = true) {
    return {true, low, high, include_low, include_high};
  }
  static IndexRange equal(IndexKey key) { return between(key, key); }
};

// A node page held by a reader, with the entry carrying its upper bound.
struct IndexNode {
  int32_t page = 0;  // 0: nothing held
  IndexPage bytes{};
  int last = -1;
  int entry = 0;
};

struct DuplicatePage {
  int32_t page = 0;
  IndexPage bytes{};
};

struct IndexCursor {
  IndexFile file;
  int16_t type = 0;
  IndexDirection direction = IndexDirection::kAscending;
  IndexRange range;
  // nodes[0] is the root, nodes[depth] the leaf; the others the path.
  int depth = 0;
  std::array<IndexNode, index_page::kMaxLevels> nodes{};
  bool before_entry = false;  // the leaf's entry has not been taken yet
  // The duplicate chain being delivered: the element taken next.
  std::array<DuplicatePage, 2> duplicates{};
  int duplicate_in_use = 0;
  bool in_chain = false;
  ChainLink chain_next;
  bool retry = false;  // a row was delivered or one key out of range skipped
  bool ended = false;
  bool damaged = false;
  int64_t node_loads = 0;
  int64_t chain_steps = 0;
};

// Descends from `anchor` to the first position of `range` in `direction`.
// On a damaged index the cursor is ended with `damaged` set.
void open_index_scan(const IndexFile& file, int32_t anchor, int16_t type, IndexCursor& c, IndexDirection direction,
                   const IndexRange& range);

// The next row's position; nothing at the end of the range (or of a
// damaged index: `damaged` is then set).
std::optional<int32_t> next_index_row(IndexCursor& c);

namespace index_detail {
// The element `link` names, through the cursor's two duplicate buffers.
bool load_element(const IndexFile& file, std::array<DuplicatePage, 2>& buffers, int& in_use, ChainLink link,
                  ChainElement& element);
}  // namespace index_detail

}  // namespace marlin
