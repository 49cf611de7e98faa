/*
 * Answers key lookups for view levels from the database's index file, opening a lookup the first
 * time a column is asked for and reusing it for later keys.
 */
#include "engine/views/view_index.h"

#include "engine/database.h"
#include "engine/index/index_keys.h"

namespace marlin {

bool DatabaseLevelIndex::find(const ColumnInfo& column, std::span<const uint8_t> value,
                              std::vector<int32_t>& positions) {
  std::unique_ptr<IndexLookup>& lookup = lookups_[column.column_number];
  if (!lookup) {
    lookup = std::make_unique<IndexLookup>();
    lookup->open(db_.index_file(), column.index_anchor, column.type);
  }
  return lookup->rows_of(make_key(value, column.type, column.length), positions);
}

}  // namespace marlin
