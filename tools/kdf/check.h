#pragma once
// `kdf check`: every invariant of a database that the engine relies on, each
// broken one reported on a line of its own.
#include <string>
#include <vector>

namespace marlin::kdf {

struct CheckReport {
  std::vector<std::string> problems;
  int tables = 0;
  int live_rows = 0;
  bool ok() const { return problems.empty(); }
};

CheckReport check_database(const std::string& base);

}  // namespace marlin::kdf
