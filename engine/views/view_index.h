#pragma once
// The view levels' index lookups through the open database's indexes: per
// indexed column one exact search, opened at the first lookup and kept for
// the selection, so that its page caches serve every outer row.
#include <map>
#include <memory>

#include "engine/index/index_lookup.h"
#include "engine/views/level_access.h"

namespace marlin {

class Database;

class DatabaseLevelIndex final : public LevelIndex {
 public:
  explicit DatabaseLevelIndex(Database& db) : db_(db) {}
  bool find(const ColumnInfo& column, std::span<const uint8_t> value, std::vector<int32_t>& positions) override;

 private:
  Database& db_;
  std::map<int16_t, std::unique_ptr<IndexLookup>> lookups_;
};

}  // namespace marlin
