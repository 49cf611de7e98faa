#pragma once
// What defines a view: its base tables (the tables named in the third column
// of the VIEWS rows whose first column is the view's name, each once, in row
// order) and its own condition (the token list in the second column of the
// first such VIEWWHER row, rebuilt as text).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.h"

namespace marlin {

class Database;

struct ViewDefinition {
  std::vector<int16_t> tables;
  std::optional<std::string> condition;  // none without a VIEWWHER row
};

// False with a pending ErrorCode: 43 when VIEWS is missing or no plain
// table, a definition row is damaged or a token list cannot be read; 2038
// with its name for a base table that does not exist.
bool read_view_definition(Database& db, const Name8& view, uint8_t quote, ViewDefinition& out);

}  // namespace marlin
