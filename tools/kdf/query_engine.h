#pragma once
// kdf's queries run on the runtime's own parts, not on a copy of them: the
// database opened as an application opens it (read-only), the condition
// compiled by the engine's condition compiler and run on every row by its
// condition engine on the interpreter, the rows ordered by the engine's
// sorter, and a listing laid out by the row display's columns and lines.
// A view's rows are its combined rows, read through the engine's view
// selection as an application reads them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "values/settings.h"

namespace marlin::kdf {

struct QueryRequest {
  std::string base;               // host path of the database, without "1.kdf"
  std::string table;
  std::string condition;          // as the applications write it; blank: every row
  std::vector<std::string> sort;  // column names, each ascending
  // The caller holds the catalog's in-use byte itself (a command that
  // writes): the engine then does not take it again.
  bool caller_holds_in_use = false;
  // Refuse a view (a command that changes rows: a view's rows are not rows
  // of one table).
  bool tables_only = false;
};

struct SelectedRow {
  int32_t position = 0;        // in the row file (for a view: of no use)
  std::vector<uint8_t> data;   // its data part
};

struct QueryResult {
  // As the engine read it; for a view, with the view's columns where its
  // combined rows hold them (a view of one table has its slots repacked).
  Catalog catalog;
  Settings settings;           // the database's stored settings
  int16_t table = -1;
  std::vector<SelectedRow> rows;  // in the order of the selection
  // The engine's warnings, each once (a NOTE of a view cut to fit its row).
  std::vector<std::string> warnings;
};

// The rows of the table or view that satisfy the condition, in order;
// nothing with the reason (no such table, a view refused by `tables_only`,
// a sort column that is not the table's,
// a condition that does not compile, a database the engine cannot open).
std::optional<QueryResult> run_query(const QueryRequest& request, std::string* problem);

// The rows as the runtime lists all the columns of a table: the heading line,
// the dashes, each row's lines; every line ends with a line feed.
std::string listing_text(const QueryResult& result);

}  // namespace marlin::kdf
