#include "tools/kdf/index_builder.h"

#include <algorithm>
#include <cstdlib>

#include "engine/index/index_keys.h"
#include "engine/index/index_pages.h"
#include "values/type_code.h"

namespace marlin::kdf {

namespace {

struct Keyed {
  IndexKey key;
  int32_t position;
};

// Pages go at the end of the index file, numbered from the page after its
// used length.
int32_t next_page(const Store& store) {
  size_t used = size_t(std::max<int32_t>(store.catalog.header_long(dbfile::kHdrIndexFileLength), 0));
  used = std::max(used, store.index.size());
  return int32_t((used + index_page::kPageBytes - 1) / index_page::kPageBytes) + 1;
}

int32_t append_page(Store& store, const IndexPage& page) {
  const int32_t number = next_page(store);
  store.index.resize(size_t(number - 1) * index_page::kPageBytes);
  store.index.insert(store.index.end(), page.begin(), page.end());
  store.catalog.set_header_long(dbfile::kHdrIndexFileLength, int32_t(store.index.size()));
  return number;
}

}  // namespace

bool build_column_index(Store& store, int table, int column, std::string* problem, IndexShape shape) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  const TableDescriptor& t = store.catalog.tables[size_t(table)];
  if (t.row_count == -1) return fail(name8_text(t.name) + " is a view");
  ColumnDescriptor& col = store.catalog.columns[size_t(column)];
  const int16_t type = int16_t(std::abs(int(col.type)));
  if (type == kNote) return fail("NOTE columns have no index");
  const int fanout = std::clamp(shape.fanout, 2, index_page::kMaxEntries);

  // The live rows' keys in row order, then in key order (equal keys keep row
  // order, which is their chains' order).
  const uint16_t offset = uint16_t(2 * (col.position - 1));
  const uint16_t size = slot_size(col.type, col.length);
  std::vector<Keyed> keyed;
  for (int32_t at : store.chain(table)) {
    if (store.header_at(at).length <= 0) continue;
    auto data = store.data_at(at);
    std::vector<uint8_t> slot(size, 0);
    for (size_t i = 0; i < size && offset + i < data.size(); ++i) slot[i] = data[offset + i];
    keyed.push_back({make_key(slot, type, col.length), at});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](const Keyed& a, const Keyed& b) { return compare_keys(type, a.key, b.key) == kFirstLess; });

  // Leaf entries; keys of several rows get their chain on duplicate pages,
  // filled one after another and written before the nodes.
  std::vector<IndexEntry> level;
  std::vector<IndexPage> dup_pages;
  const int32_t first_dup_page = next_page(store);
  int dup_used = index_page::kElementsPerPage;
  for (size_t i = 0; i < keyed.size();) {
    size_t j = i;
    while (j < keyed.size() && keyed[j].key == keyed[i].key) ++j;
    IndexEntry e{keyed[i].key, keyed[i].position, {}};
    if (j - i > 1) {
      for (size_t k = i; k < j; ++k) {
        if (dup_used == index_page::kElementsPerPage) {
          dup_pages.emplace_back();
          dup_used = 0;
        }
        ChainLink here{first_dup_page + int32_t(dup_pages.size()) - 1, dup_used};
        ChainLink next = k + 1 == j ? ChainLink{}
                         : dup_used + 1 < index_page::kElementsPerPage ? ChainLink{here.page, here.slot + 1}
                                                                        : ChainLink{here.page + 1, 0};
        write_element(dup_pages.back(), dup_used++, {next, keyed[k].position});
        if (k == i) e.chain = here;
      }
    }
    level.push_back(e);
    i = j;
  }
  level.push_back({kUpperBoundKey, 0, {}});
  for (const IndexPage& p : dup_pages) append_page(store, p);
  const ChainLink fill_state =
      dup_pages.empty() ? ChainLink{} : ChainLink{first_dup_page + int32_t(dup_pages.size()) - 1, dup_used};

  // Levels from the leaves up: each node takes `fanout` entries and is
  // represented above by its last key. The root's last entry carries the
  // duplicate-page fill state.
  int levels = 0;
  int32_t root = 0;
  for (;;) {
    if (++levels > index_page::kMaxLevels) return fail("too many rows for an index of five levels");
    std::vector<IndexEntry> above;
    for (size_t i = 0; i < level.size(); i += size_t(fanout)) {
      IndexPage page{};
      size_t n = std::min(level.size() - i, size_t(fanout));
      for (size_t k = 0; k < n; ++k) write_entry(page, int(k), level[i + k]);
      if (level.size() <= size_t(fanout)) {
        IndexEntry bound = level.back();
        bound.chain = fill_state;
        write_entry(page, int(n - 1), bound);
      }
      int32_t number = append_page(store, page);
      above.push_back({level[i + n - 1].key, -number, {}});
      root = number;
    }
    if (above.size() == 1) break;
    level = std::move(above);
  }
  col.index_anchor = root;
  return true;
}

bool build_index(Store& store, const std::string& table, const std::string& column, std::string* problem,
                 IndexShape shape) {
  TableLookup t = store.catalog.find_table(table);
  if (t.kind == TableKind::kNone) {
    if (problem) *problem = "no table " + table;
    return false;
  }
  ColumnLookup c = store.catalog.find_column(column, t.table);
  if (!c.found) {
    if (problem) *problem = "no column " + column + " in " + table;
    return false;
  }
  // A column indexed before: every tree anew, so the old one's pages go.
  if (store.catalog.columns[size_t(c.column)].index_anchor != 0 && shape.fanout == IndexShape{}.fanout)
    return rebuild_indexes(store, problem);
  return build_column_index(store, t.table, c.column, problem, shape);
}

bool rebuild_indexes(Store& store, std::string* problem) {
  // From an empty index file, so that the pages of the old trees go.
  store.index.clear();
  store.catalog.set_header_long(dbfile::kHdrIndexFileLength, 0);
  for (int t = 0; t < store.catalog.table_count(); ++t) {
    const TableDescriptor& d = store.catalog.tables[size_t(t)];
    for (int k = 0; k < d.column_count; ++k) {
      int column = d.first_column - 1 + k;
      if (store.catalog.columns[size_t(column)].index_anchor == 0) continue;
      if (!build_column_index(store, t, column, problem)) return false;
    }
  }
  return true;
}

}  // namespace marlin::kdf
