#pragma once
// `kdf index`: builds the B-tree of one column from the table's live rows
// and sets the column's anchor page. The tree keeps every invariant the
// readers check (engine/index/index_pages.h): keys ascending by the column
// type's order, each node's last entry its upper bound, the root's last
// entry 0x7FFFFFFF carrying the duplicate-page fill state, a key of several
// rows kept in a duplicate chain in row order. A new index's pages are
// appended at the end of the index file; rebuilding writes every index anew.
#include <string>

#include "tools/kdf/kdf_store.h"

namespace marlin::kdf {

struct IndexShape {
  // Entries per node (2..42); fewer make deeper trees (tests).
  int fanout = 42;
};

// Builds (or rebuilds) the index of `column` of `table` (by name). False with
// the reason: no such table or column, a NOTE column, a view, more levels
// than five.
bool build_index(Store& store, const std::string& table, const std::string& column, std::string* problem,
                 IndexShape shape = {});
// The same for a column given by its directory index.
bool build_column_index(Store& store, int table, int column, std::string* problem, IndexShape shape = {});
// Rebuilds every index of the database into a new index file (after rows
// changed), so the file holds no pages of trees built before.
bool rebuild_indexes(Store& store, std::string* problem);

}  // namespace marlin::kdf
