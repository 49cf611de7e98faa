#pragma once
// Rows in and out of a database held by kdf: loading CSV, deleting rows,
// dumping and exporting (CSV files, an SQLite database).
#include <string>
#include <vector>

#include "tools/kdf/kdf_store.h"
#include "values/form_context.h"

namespace marlin::kdf {

// The stored settings of the database (display and parse forms).
Settings settings_of(const Store& store);

// Appends the CSV's rows to the table: the first record names the columns
// (any order, any subset; the others are null). All rows are checked before
// any is added. Returns the number added, or -1 with the reason.
int load_csv(Store& store, const std::string& table, const std::string& csv, const FormContext& forms,
             std::string* problem);

// Deletes live rows by their 1-based number among the table's live rows in
// chain order. Returns the number deleted, or -1 with the reason (nothing is
// deleted then).
int delete_rows(Store& store, const std::string& table, const std::vector<int>& numbers, std::string* problem);

// The table's live rows as CSV, the header first.
std::string table_csv(const Store& store, int table, const Settings& settings, std::string* problem);

// One TABLE.csv per table in the directory; false with the reason.
bool export_csv(const Store& store, const std::string& directory, const Settings& settings, std::string* problem);
// Every table into a new SQLite database file: INTEGER as INTEGER, REAL,
// DOUBLE and CURRENCY (its amount) as REAL, DATE, TIME, TEXT and NOTE as
// TEXT in their display forms, nulls as NULL.
bool export_sqlite(const Store& store, const std::string& file, const Settings& settings, std::string* problem);

}  // namespace marlin::kdf
