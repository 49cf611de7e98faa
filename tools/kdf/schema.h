#pragma once
// The schema text from which `kdf create` makes a database (docs/kdf.md):
//
//   # comment                         blank lines and comments are skipped
//   owner PASSWORD                    the owner password (default NONE)
//   system-tables                     adds COMPCOLS, FORMS, REPORTS, RULES,
//                                     VIEWS and VIEWWHER
//   table NAME [read PW] [modify PW]  starts a table
//     COLUMN TYPE [LENGTH] [at BYTE]  one column of the table above
//   grant USER TABLE LEVEL [COL ...]  a row of PASSTAB (made when needed)
//   view NAME TABLE... [where TEXT]   a view of the tables (see views.h)
//   index TABLE COLUMN                an index of the column (kept up to date
//                                     as rows are loaded and deleted)
//
// Types: INTEGER REAL TEXT DATE TIME CURRENCY DOUBLE NOTE (any letter case);
// TEXT needs its length 1..4096. Columns are laid out one after another
// unless `at` gives a byte offset (even) in the row's data part.
#include <optional>
#include <string>
#include <vector>

#include "engine/password_scramble.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/views.h"

namespace marlin::kdf {

struct SchemaColumn {
  std::string name;
  uint16_t type = 0;
  int length = 0;
  int at = -1;  // byte offset, -1: after the previous column
};

struct SchemaTable {
  std::string name;
  std::string read_password = "NONE";
  std::string modify_password = "NONE";
  std::vector<SchemaColumn> columns;
};

struct SchemaGrant {
  std::string user;
  std::string table;
  int level = 1;
  std::vector<std::string> columns;
};

struct SchemaIndex {
  std::string table;
  std::string column;
};

struct Schema {
  std::string owner_password = "NONE";
  bool system_tables = false;
  std::vector<SchemaTable> tables;
  std::vector<SchemaGrant> grants;
  std::vector<SchemaView> views;  // made after the tables, grants and indexes
  std::vector<SchemaIndex> indexes;
};

// Nothing, with "line N: reason", when the text is not a valid schema.
std::optional<Schema> parse_schema(const std::string& text, std::string* problem);
// The database the schema describes (checked against the catalog limits).
std::optional<Store> build_database(const Schema& schema, const PasswordKey& key, std::string* problem);
// The schema of an existing database, in the text form above (passwords
// that are not shown are comments).
std::string describe_schema(const Store& store, const PasswordKey& key, bool show_passwords = false);
// A table's rows as CSV for a dump: each line a comment under "# rows NAME",
// so that the dump still reads back as a schema.
std::string commented_rows(const std::string& table, const std::string& csv);

}  // namespace marlin::kdf
