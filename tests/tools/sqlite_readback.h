#pragma once
// A database exported to SQLite and read back with the sqlite3 program, for
// the tests of what the export writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/kdf/table_io.h"

namespace marlin::testing {

// Exports `store` to `sqlite_path` and writes what sqlite3 answers to `query`
// into `text` (through `out_path`). Skips the test where the tools are built
// without SQLite or no sqlite3 is installed; callers return when the test
// is skipped or failed.
inline void sqlite_readback(const kdf::Store& store, const std::string& sqlite_path, const std::string& out_path,
                            const std::string& query, std::string& text) {
  std::string why;
  if (!kdf::export_sqlite(store, sqlite_path, kdf::settings_of(store), {}, &why)) {
    if (why.find("without SQLite") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << why;
  }
  if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 to read it back";
  ASSERT_EQ(std::system(("sqlite3 '" + sqlite_path + "' '" + query + "' > '" + out_path + "'").c_str()), 0);
  std::ifstream in(out_path);
  text.assign(std::istreambuf_iterator<char>(in), {});
}

}  // namespace marlin::testing
