#pragma once
// How one level of a view join reads its table: a scan of the table's chain,
// or the rows an index gives for a key (by a link column, or by the key of a
// condition item). Every source hands out candidate rows only; the level
// compares its links and tests its items itself, so a lookup that finds too
// many rows (TEXT keys of more than four characters share keys) or an index
// that is not there yet (the level then scans) never changes the result.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/catalog.h"
#include "engine/row_reader.h"

namespace marlin {

class Database;

// The rows an index names for a value of its column.
class LevelIndex {
 public:
  virtual ~LevelIndex() = default;
  // The row positions under the key of `value` (a slot of the column's
  // type), in index order. False when the index cannot be read: the view's
  // fetch then ends with the ErrorCode the index set.
  virtual bool find(const ColumnInfo& column, std::span<const uint8_t> value, std::vector<int32_t>& positions) = 0;
};

class LevelSource {
 public:
  virtual ~LevelSource() = default;
  // Starts over for a new row of the outer levels; `key` is the lookup's
  // value (empty for a scan).
  virtual void restart(std::span<const uint8_t> key) = 0;
  // The next live candidate row into `row`; false when the level is
  // exhausted. `damaged` is set when the table's chain or the index cannot
  // be followed.
  virtual bool next(WindowRecord& row, bool& damaged) = 0;
};

// A scan of the table's rows from its first to its last position (as the
// catalog had them when the selection opened), forwards only.
std::unique_ptr<LevelSource> make_scan_source(Database& db, const TableInfo& table);
// The rows the index on `column` gives for each key, read by position.
std::unique_ptr<LevelSource> make_index_source(Database& db, LevelIndex& index, const TableInfo& table,
                                               const ColumnInfo& column);

}  // namespace marlin
