#pragma once
// Rows in and out of a database held by kdf: loading CSV, deleting rows,
// dumping and exporting (CSV files, an SQLite database).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kdf/kdf_store.h"
#include "values/form_context.h"

namespace marlin::kdf {

// The stored settings of the database (display and parse forms).
Settings settings_of(const Store& store);

// How a CSV file is read or written.
struct CsvOptions {
  std::string file;     // its name, for the reasons ("FILE:LINE: ...")
  bool cp437 = false;   // its texts are code page 437 bytes, not UTF-8
};

// Appends the CSV's rows to the table: the first record names the columns
// (any order, any subset; the others are null). All rows are checked before
// any is added. Returns the number added, or -1 with the reason, which names
// the file and the line.
int load_csv(Store& store, const std::string& table, std::string_view csv, const CsvOptions& options,
             const FormContext& forms, std::string* problem);

// Deletes live rows by their 1-based number among the table's live rows in
// chain order. Returns the number deleted, or -1 with the reason (nothing is
// deleted then).
int delete_rows(Store& store, const std::string& table, const std::vector<int>& numbers, std::string* problem);

// The table's live rows as CSV, the header first, in forms that load back
// into the same bytes: dates with four-digit years, REAL and DOUBLE with
// every digit they need, texts in UTF-8 (or as they are with `cp437`).
std::string table_csv(const Store& store, int table, const Settings& settings, bool cp437, std::string* problem);

// The same for the data parts of some of the table's rows, in their order.
std::string rows_csv(const Catalog& catalog, int table, const std::vector<std::span<const uint8_t>>& rows,
                     const Settings& settings, bool cp437, std::string* problem);

// One TABLE.csv per table in the directory, never over one of `inputs`;
// false with the reason.
bool export_csv(const Store& store, const std::string& directory, const Settings& settings, bool cp437,
                const std::vector<std::string>& inputs, std::string* problem);
// Every table into a new SQLite database file, put in place whole (never
// over one of `inputs`): INTEGER as INTEGER, REAL and DOUBLE as REAL,
// CURRENCY as NUMERIC (the double nearest its exact amount), DATE as ISO
// text (YYYY-MM-DD), TIME as HH:MM:SS, TEXT and NOTE as UTF-8 text, nulls
// as NULL.
bool export_sqlite(const Store& store, const std::string& file, const Settings& settings,
                   const std::vector<std::string>& inputs, std::string* problem);

}  // namespace marlin::kdf
