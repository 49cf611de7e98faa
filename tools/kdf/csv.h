#pragma once
// CSV as kdf reads and writes it: fields separated by commas, records by line
// ends (CR LF or LF); a field in double quotes may hold commas, quotes
// (doubled) and line ends. An empty unquoted field is null; a quoted empty
// field is an empty text, which the database also stores as null.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::kdf {

struct CsvField {
  std::string text;
  bool quoted = false;
  int line = 1;  // where the field starts
};
using CsvRecord = std::vector<CsvField>;

// Every record of the text; nothing with the reason and its line for an
// unclosed quote or text after a closing quote.
std::optional<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string* problem, int* problem_line);

// One field, quoted when it needs to be; nulls are written as empty fields.
std::string csv_field(const std::string& text);

}  // namespace marlin::kdf
