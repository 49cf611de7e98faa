/*
 * Compares each column index with the rows it should describe. check_indexes walks a tree from the
 * column's anchor page and collects the (key, row) pairs found in leaves and duplicate chains,
 * then derives the expected pairs from the table's live rows and reports the differences both
 * ways. Structural faults are reported during the walk and end only the node or chain they occur
 * in, so one index can give several problems. The pages and chain elements already visited are
 * remembered per index, which also keeps the walk finite on a damaged file.
 */
#include "tools/kdf/index_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "engine/index/index_keys.h"
#include "engine/index/index_pages.h"
#include "tools/kdf/row_codec.h"
#include "values/type_code.h"

namespace marlin::kdf {

namespace {

class IndexWalk {
 public:
  IndexWalk(const Store& s, const ColumnInfo& col, std::string name, CheckReport& r)
      : s_(s), type_(int16_t(col.abs_type())), name_(std::move(name)), r_(r) {}

  // The (key, row) pairs the tree holds; nothing more is trusted after the
  // first structural fault of a subtree.
  std::multiset<std::pair<IndexKey, int32_t>> rows;

  // Descends depth first. Keys of a node must lie above lower, exclusive, and end with an entry
  // equal to bound. In an interior node with keys 10 and 20, the child under 20 is walked with
  // lower 10 and bound 20; the first child inherits the lower limit of the node itself.
  void walk(int32_t page, int level, std::optional<IndexKey> lower, IndexKey bound) {
    IndexPage p;
    if (!read(page, p)) return;
    if (level >= index_page::kMaxLevels) return problem("page " + std::to_string(page) + " lies deeper than five levels");
    int last = find_last_entry(p, bound);
    if (last < 0) return problem("page " + std::to_string(page) + " has no entry with its upper bound");
    bool interior = read_entry(p, 0).leads_down();
    for (int i = 0; i <= last; ++i) {
      IndexEntry e = read_entry(p, i);
      if (e.leads_down() != interior)
        return problem("page " + std::to_string(page) + " mixes leaf and interior entries");
      if (i > 0 && compare_keys(type_, read_entry(p, i - 1).key, e.key) != kFirstLess)
        return problem("page " + std::to_string(page) + ": keys out of order at entry " + std::to_string(i));
      if (i == 0 && lower && compare_keys(type_, *lower, e.key) != kFirstLess)
        return problem("page " + std::to_string(page) + ": its first key is not above the key before its node");
      if (interior) {
        walk(-e.pointer, level + 1, i > 0 ? std::optional(read_entry(p, i - 1).key) : lower, e.key);
        continue;
      }
      // The closing bound entry and entries without a row stand for no pair. This comes after the
      // descent because an interior entry with the bound key still leads to a child.
      if (e.key == kUpperBoundKey || e.pointer == 0) continue;
      if (e.has_chain())
        chain(e.key, e.chain);
      else
        rows.insert({e.key, e.pointer});
    }
  }

 private:
  bool read(int32_t page, IndexPage& p) {
    // Pages are numbered from 1, so page n must end at or before byte n * kPageBytes; the copy
    // below relies on this test.
    if (page < 1 || size_t(page) * index_page::kPageBytes > s_.index.size()) {
      problem("page " + std::to_string(page) + " lies outside the index file");
      return false;
    }
    if (!pages_.insert(page).second) {
      problem("page " + std::to_string(page) + " is reached twice");
      return false;
    }
    std::copy_n(s_.index.begin() + (page - 1) * int64_t(index_page::kPageBytes), index_page::kPageBytes, p.begin());
    return true;
  }
  // Follows the links from the key's first element and files each row under that key. An element
  // met before, in this chain or another of the same index, ends the walk, so a looping chain
  // cannot run for ever. Position 0 names no row, but its link is still followed.
  void chain(IndexKey key, ChainLink at) {
    while (!at.none()) {
      if (at.slot >= index_page::kElementsPerPage || size_t(at.page) * index_page::kPageBytes > s_.index.size() ||
          at.page < 1)
        return problem("a duplicate chain leads outside the index file (page " + std::to_string(at.page) + ")");
      if (!elements_.insert({at.page, at.slot}).second)
        return problem("a duplicate chain reaches page " + std::to_string(at.page) + " slot " +
                       std::to_string(at.slot) + " twice");
      IndexPage p;
      std::copy_n(s_.index.begin() + (at.page - 1) * int64_t(index_page::kPageBytes), index_page::kPageBytes, p.begin());
      ChainElement el = read_element(p, at.slot);
      if (el.position != 0) rows.insert({key, el.position});
      at = el.next;
    }
  }
  void problem(const std::string& what) { r_.problems.push_back(name_ + ": " + what); }

  const Store& s_;
  int16_t type_;
  std::string name_;
  CheckReport& r_;
  std::set<int32_t> pages_;
  std::set<std::pair<int32_t, int>> elements_;
};

// The prefix and eight digits take ten characters, so the buffer has room for them and the
// terminator.
std::string key_text(IndexKey k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", k);
  return buf;
}

}  // namespace

void check_indexes(const Store& s, CheckReport& r) {
  for (int t = 0; t < s.catalog.table_count(); ++t) {
    const TableDescriptor& d = s.catalog.tables[size_t(t)];
    TableLayout layout = layout_of(s.catalog, t);
    for (const ColumnInfo& col : layout.columns) {
      if (col.index_anchor == 0) continue;
      std::string name = "index " + name8_text(d.name) + "." + col.name_text();
      if (d.row_count == -1 || col.abs_type() == kNote) {
        r.problems.push_back(name + ": a " + std::string(d.row_count == -1 ? "view" : "NOTE column") +
                             " cannot have an index");
        continue;
      }
      IndexWalk w(s, col, name, r);
      // The root has no key before it, and its last entry must be the highest bound.
      w.walk(col.index_anchor, 0, std::nullopt, kUpperBoundKey);
      std::multiset<std::pair<IndexKey, int32_t>> want;
      for (int32_t at : s.chain(t)) {
        if (s.header_at(at).length <= 0) continue;
        auto data = s.data_at(at);
        // A row that ends before the column does leaves zeros in the slot. build_column_index
        // fills its slot the same way, and the two must agree or sound indexes would be reported.
        std::vector<uint8_t> slot(col.size, 0);
        for (size_t i = 0; i < col.size && col.offset + i < data.size(); ++i) slot[i] = data[col.offset + i];
        want.insert({make_key(slot, col.type, col.length), at});
      }
      // One counter limits both loops: with 2 rows missing from the tree, both are reported and up
      // to 8 stray entries can follow.
      int reported = 0;
      for (const auto& [key, at] : want)
        if (w.rows.count({key, at}) == 0 && reported++ < 5)
          r.problems.push_back(name + ": the row at " + std::to_string(at) + " is not under its key " + key_text(key));
      for (const auto& [key, at] : w.rows)
        if (want.count({key, at}) == 0 && reported++ < 10)
          r.problems.push_back(name + ": key " + key_text(key) + " names " + std::to_string(at) +
                               ", which is no live row of the table under that key");
    }
  }
}

}  // namespace marlin::kdf
