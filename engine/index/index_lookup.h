#pragma once
// Exact search in one column's index: find_key descends from the anchor page
// to the leaf entry of a key, and read_duplicates walks a key's duplicate
// chain. Pages come through small caches (two buffers per level and two for
// duplicate pages, reused in turn), so repeated lookups, one per row of a
// join, do not read the upper levels again. The caches are emptied by open().
//
// The same checks as the ordered scan hold: pages inside the file, nodes
// with their upper bound, at most five levels, chains no longer than the
// file has elements. A damaged index gives FindResult::kDamaged.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_scan.h"

namespace marlin {

enum class FindResult : int { kDamaged = -1, kNotFound = 0, kOneRow = 1, kChain = 2 };

struct FoundKey {
  FindResult result = FindResult::kNotFound;
  IndexEntry entry;  // the leaf entry, for kOneRow and kChain
};

class IndexLookup {
 public:
  IndexLookup() = default;
  // A column's index: its anchor page and type. Empties the caches.
  void open(const IndexFile& file, int32_t anchor, int16_t type);

  FoundKey find_key(IndexKey key);
  // Appends the nonzero row positions of the chain that starts at `first`;
  // false when the chain is damaged (what was gathered stays).
  bool read_duplicates(ChainLink first, std::vector<int32_t>& positions);
  // find_key and then the key's rows (the leaf entry's, or its chain's),
  // appended to `positions`; false on a damaged index.
  bool rows_of(IndexKey key, std::vector<int32_t>& positions);

  // Pages read from the file since open() (the caches' effect).
  int page_reads() const { return page_reads_; }

 private:
  struct CachedNode {
    int32_t page = 0;
    IndexKey bound = 0;
    int last = -1;
    IndexPage bytes{};
  };
  const CachedNode* node(int level, int32_t page, IndexKey bound);

  IndexFile file_;
  int32_t anchor_ = 0;
  int16_t type_ = 0;
  std::array<std::array<CachedNode, 2>, index_page::kMaxLevels> levels_{};
  std::array<int, index_page::kMaxLevels> next_{};
  std::array<DuplicatePage, 2> duplicates_{};
  int duplicate_in_use_ = 0;
  int page_reads_ = 0;
};

}  // namespace marlin
