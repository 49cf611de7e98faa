#pragma once
// Views in a database held by kdf: defining one (its catalog entry, its
// VIEWS rows and its VIEWWHER token list), checking them, describing them
// in the schema form and as SQLite views.
//
// A view's columns are the columns of its tables, each name once, in the
// order the tables and their columns come; a name that two tables share
// joins them and must have one type in both (a TEXT takes the longest
// length). The columns are laid out one after another.
#include <optional>
#include <string>
#include <vector>

#include "engine/password_scramble.h"
#include "tools/kdf/kdf_store.h"
#include "values/settings.h"

namespace marlin::kdf {

struct SchemaView {
  std::string name;
  std::vector<std::string> tables;
  std::string where;  // empty: the view has no condition of its own
};

// A `view NAME TABLE... [where TEXT]` line (the text after `where` as it
// stands); false with the reason.
bool parse_view_line(const std::string& line, SchemaView& view, std::string* problem);

// Adds the view (and the VIEWS and VIEWWHER tables when the database has
// none). False with the reason; the store is unchanged then.
// The view and the tables made for it have no passwords (NONE under `key`).
bool add_view(Store& store, const SchemaView& view, const Settings& settings, const PasswordKey& key,
              std::string* problem);

// The tokens a condition text is stored as: runs of characters between
// blanks; a quoted text with a blank in it is one token without its quotes
// (the reader quotes it again), any other quoted text keeps them. Nothing
// with the reason when the text cannot be stored so that it reads back as
// written.
std::optional<std::vector<std::string>> condition_tokens(const std::string& where, uint8_t quote, std::string* problem);

// The views of the database as read back (tables and condition text).
std::vector<SchemaView> read_views(const Store& store, const Settings& settings, std::string* problem);

// What is wrong with the views: a base table or column that is missing, a
// column whose type differs from its tables', a condition that does not
// compile.
std::vector<std::string> check_views(const Store& store, const Settings& settings);

// `view NAME TABLE... [where TEXT]` lines.
std::string describe_views(const Store& store, const Settings& settings);

// One CREATE VIEW per view whose condition has an SQL form; the names of the
// others go to `left_out`.
std::vector<std::string> sqlite_views(const Store& store, const Settings& settings, std::vector<std::string>* left_out);

}  // namespace marlin::kdf
