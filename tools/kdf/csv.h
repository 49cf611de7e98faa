#pragma once
// CSV as kdf reads and writes it: fields separated by commas, records by line
// ends (CR LF or LF); a field in double quotes may hold commas, quotes
// (doubled) and line ends. An empty unquoted field is null; a quoted empty
// field is an empty text, which the database also stores as null.
#include <optional>
#include <string>
#include <vector>

namespace marlin::kdf {

struct CsvField {
  std::string text;
  bool quoted = false;
};
using CsvRecord = std::vector<CsvField>;

// Every record of the text; nothing with "line N: reason" for an unclosed
// quote or text after a closing quote.
std::optional<std::vector<CsvRecord>> parse_csv(const std::string& text, std::string* problem);

// One field, quoted when it needs to be; nulls are written as empty fields.
std::string csv_field(const std::string& text);

}  // namespace marlin::kdf
