#include "engine/index/index_scan.h"

#include <climits>

namespace marlin {

namespace {

bool ascending(const IndexCursor& c) { return c.direction == IndexDirection::kAscending; }

// Ends the scan as damaged.
std::nullopt_t damage(IndexCursor& c) {
  c.damaged = true;
  c.ended = true;
  c.in_chain = false;
  return std::nullopt;
}

// Loads a node into its level with `bound` as its upper bound. Every load
// counts: a scan visits each node once, so more loads than the file has
// pages can only come from pointers that lead back.
bool load_node(IndexCursor& c, int level, int32_t page, IndexKey bound) {
  if (level >= index_page::kMaxLevels) return false;
  if (++c.node_loads > int64_t(c.file.page_count()) + index_page::kMaxLevels) return false;
  IndexNode& n = c.nodes[size_t(level)];
  if (n.page != page) {
    n.page = 0;
    if (!c.file.read(page, n.bytes)) return false;
    n.page = page;
  }
  n.last = find_last_entry(n.bytes, bound);
  return n.last >= 0;
}

int choose_entry(const IndexCursor& c, const IndexNode& n) {
  if (!c.range.bounded) return ascending(c) ? 0 : n.last;
  const IndexKey k = ascending(c) ? c.range.low : c.range.high;
  for (int i = 0; i < n.last; ++i)
    if (compare_keys(c.type, read_entry(n.bytes, i).key, k) != kFirstLess) return i;
  return n.last;
}

// From `page` at `level` down to a leaf, choosing by the range (`by_range`)
// or the first (last) entry of each node; the cursor then stands before the
// chosen leaf entry.
bool descend(IndexCursor& c, int level, int32_t page, IndexKey bound, bool by_range) {
  for (;;) {
    if (!load_node(c, level, page, bound)) return false;
    IndexNode& n = c.nodes[size_t(level)];
    n.entry = by_range ? choose_entry(c, n) : (ascending(c) ? 0 : n.last);
    IndexEntry e = read_entry(n.bytes, n.entry);
    if (!e.leads_down()) {
      c.depth = level;
      c.before_entry = true;
      return true;
    }
    if (e.pointer == INT32_MIN) return false;
    page = -e.pointer;
    bound = e.key;
    ++level;
  }
}

bool advance(const IndexCursor& c, IndexNode& n) {
  if (ascending(c)) {
    if (n.entry + 1 > n.last) return false;
    ++n.entry;
  } else {
    if (n.entry - 1 < 0) return false;
    --n.entry;
  }
  return true;
}

// To the next leaf entry; false at the end of the tree (or on damage).
bool step(IndexCursor& c) {
  if (c.before_entry) {
    c.before_entry = false;
    return true;
  }
  if (advance(c, c.nodes[size_t(c.depth)])) return true;
  int level = c.depth - 1;
  while (level >= 0 && !advance(c, c.nodes[size_t(level)])) --level;
  if (level < 0) return false;
  IndexEntry e = read_entry(c.nodes[size_t(level)].bytes, c.nodes[size_t(level)].entry);
  if (!e.leads_down() || e.pointer == INT32_MIN || !descend(c, level + 1, -e.pointer, e.key, false)) {
    damage(c);
    return false;
  }
  c.before_entry = false;
  return true;
}

bool qualifies(const IndexCursor& c, IndexKey key) {
  const int lo = compare_keys(c.type, key, c.range.low);
  if (lo == kFirstLess || (lo == kSlotsEqual && !c.range.include_low)) return false;
  const int hi = compare_keys(c.type, key, c.range.high);
  return hi == kFirstLess || (hi == kSlotsEqual && c.range.include_high);
}

}  // namespace

namespace index_detail {

bool load_element(const IndexFile& file, std::array<DuplicatePage, 2>& buffers, int& in_use, ChainLink link,
                  ChainElement& element) {
  if (link.slot < 0 || link.slot >= index_page::kElementsPerPage || !file.holds(link.page)) return false;
  int held = buffers[0].page == link.page ? 0 : (buffers[1].page == link.page ? 1 : -1);
  if (held < 0) {
    held = 1 - in_use;
    buffers[size_t(held)].page = 0;
    if (!file.read(link.page, buffers[size_t(held)].bytes)) return false;
    buffers[size_t(held)].page = link.page;
  }
  in_use = held;
  element = read_element(buffers[size_t(held)].bytes, link.slot);
  return true;
}

}  // namespace index_detail

void open_index_scan(const IndexFile& file, int32_t anchor, int16_t type, IndexCursor& c, IndexDirection direction,
                   const IndexRange& range) {
  c.file = file;
  c.type = int16_t(type < 0 ? -type : type);
  c.direction = direction;
  c.range = range;
  c.depth = 0;
  for (IndexNode& n : c.nodes) n.page = 0;
  for (DuplicatePage& d : c.duplicates) d.page = 0;
  c.duplicate_in_use = 0;
  c.in_chain = false;
  c.retry = false;
  c.ended = false;
  c.damaged = false;
  c.node_loads = 0;
  c.chain_steps = 0;
  if (!descend(c, 0, anchor, kUpperBoundKey, true)) damage(c);
}

std::optional<int32_t> next_index_row(IndexCursor& c) {
  if (c.ended) return std::nullopt;
  const int64_t chain_limit = int64_t(c.file.page_count()) * index_page::kElementsPerPage;
  for (;;) {
    if (c.in_chain) {
      ChainElement el;
      if (++c.chain_steps > chain_limit ||
          !index_detail::load_element(c.file, c.duplicates, c.duplicate_in_use, c.chain_next, el) ||
          el.position < 0)
        return damage(c);
      c.chain_next = el.next;
      c.in_chain = !el.next.none();
      if (el.position != 0) {
        c.retry = true;
        return el.position;
      }
      continue;
    }
    if (!step(c)) {
      c.ended = true;
      return std::nullopt;
    }
    IndexEntry e = read_entry(c.nodes[size_t(c.depth)].bytes, c.nodes[size_t(c.depth)].entry);
    if (e.key == kUpperBoundKey) continue;
    if (e.leads_down()) return damage(c);
    if (e.pointer == 0) continue;
    if (c.range.bounded && !qualifies(c, e.key)) {
      if (c.retry) {
        c.ended = true;
        return std::nullopt;
      }
      c.retry = true;
      continue;
    }
    if (e.has_chain()) {
      c.in_chain = true;
      c.chain_next = e.chain;
      continue;
    }
    c.retry = true;
    return e.pointer;
  }
}

}  // namespace marlin
