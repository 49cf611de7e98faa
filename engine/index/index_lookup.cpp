/*
 * Finds the rows of one key by descending from the anchor page to a leaf entry and, if needed,
 * along the key's duplicate chain. open() must come first, as it sets the file, anchor and type
 * that later calls use. Each step down hands the parent entry's key to node() as the bound the
 * child must carry.
 */
#include "engine/index/index_lookup.h"

#include <climits>

namespace marlin {

void IndexLookup::open(const IndexFile& file, int32_t anchor, int16_t type) {
  file_ = file;
  anchor_ = anchor;
  type_ = int16_t(type < 0 ? -type : type);
  for (auto& level : levels_)
    for (CachedNode& n : level) n.page = 0;
  next_.fill(0);
  for (DuplicatePage& d : duplicates_) d.page = 0;
  duplicate_in_use_ = 0;
  page_reads_ = 0;
}

const IndexLookup::CachedNode* IndexLookup::node(int level, int32_t page, IndexKey bound) {
  auto& buffers = levels_[size_t(level)];
  CachedNode* n = nullptr;
  for (CachedNode& b : buffers)
    if (b.page == page) n = &b;
  if (!n) {
    n = &buffers[size_t(next_[size_t(level)])];
    next_[size_t(level)] = (next_[size_t(level)] + 1) % int(buffers.size());
    // The number stays 0 until the read succeeds, so a failed read cannot leave the buffer under
    // its former page.
    n->page = 0;
    ++page_reads_;
    if (!file_.read(page, n->bytes)) return nullptr;
    n->page = page;
    n->last = find_last_entry(n->bytes, bound);
    n->bound = bound;
  } else if (n->bound != bound) {
    n->last = find_last_entry(n->bytes, bound);
    n->bound = bound;
  }
  return n->last >= 0 ? n : nullptr;
}

FoundKey IndexLookup::find_key(IndexKey key) {
  int32_t page = anchor_;
  IndexKey bound = kUpperBoundKey;
  for (int level = 0; level < index_page::kMaxLevels; ++level) {
    const CachedNode* n = node(level, page, bound);
    if (!n) return {FindResult::kDamaged, {}};
    // Stops at the first entry not below the key, at the latest at the last one. With INTEGER keys
    // 10, 20, 30 a search for 15 takes entry 20; if its pointer is -7, page 7 follows with bound
    // 20.
    int i = 0;
    while (i < n->last && compare_keys(type_, read_entry(n->bytes, i).key, key) == kFirstLess) ++i;
    IndexEntry e = read_entry(n->bytes, i);
    if (e.leads_down()) {
      if (e.pointer == INT32_MIN) return {FindResult::kDamaged, {}};
      page = -e.pointer;
      bound = e.key;
      continue;
    }
    // The bound is tested before the chain because the root's last entry keeps the writer's fill
    // state in its chain bytes.
    if (e.key == kUpperBoundKey || compare_keys(type_, e.key, key) != kSlotsEqual) return {FindResult::kNotFound, {}};
    if (e.has_chain()) return {FindResult::kChain, e};
    return {e.pointer != 0 ? FindResult::kOneRow : FindResult::kNotFound, e};
  }
  // Still on an interior entry after five levels; this also ends a descent through pointers that
  // form a loop.
  return {FindResult::kDamaged, {}};
}

bool IndexLookup::read_duplicates(ChainLink first, std::vector<int32_t>& positions) {
  // A file of 3 pages has room for 192 elements, so a longer walk must have met one twice.
  const int64_t limit = int64_t(file_.page_count()) * index_page::kElementsPerPage;
  ChainLink at = first;
  for (int64_t steps = 0; !at.none(); ++steps) {
    ChainElement el;
    if (steps >= limit) return false;
    int held_before = duplicates_[0].page == at.page || duplicates_[1].page == at.page;
    if (!index_detail::load_element(file_, duplicates_, duplicate_in_use_, at, el) || el.position < 0) return false;
    if (!held_before) ++page_reads_;
    if (el.position != 0) positions.push_back(el.position);
    at = el.next;
  }
  return true;
}

// A key without rows is a valid answer: true, with positions unchanged.
bool IndexLookup::rows_of(IndexKey key, std::vector<int32_t>& positions) {
  FoundKey f = find_key(key);
  switch (f.result) {
    case FindResult::kDamaged: return false;
    case FindResult::kNotFound: return true;
    case FindResult::kOneRow:
      positions.push_back(f.entry.pointer);
      return true;
    case FindResult::kChain: return read_duplicates(f.entry.chain, positions);
  }
  return false;
}

}  // namespace marlin
