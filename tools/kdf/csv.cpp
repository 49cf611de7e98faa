/*
 * Splits CSV text into records in one pass over the characters, and quotes single fields for
 * writing. The parser gathers a field, moves it into the current record at a comma, and moves the
 * record into the result at a line end. Quoted stretches are consumed whole by an inner loop, so
 * separators inside them have no effect.
 */
#include "tools/kdf/csv.h"

namespace marlin::kdf {

std::optional<std::vector<CsvRecord>> parse_csv(const std::string& text, std::string* problem) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  CsvField field;
  int line = 1;
  size_t i = 0, n = text.size();
  bool any = false;  // the current record has content
  auto end_field = [&] {
    record.push_back(std::move(field));
    field = CsvField{};
  };
  auto end_record = [&] {
    // A blank line has neither content nor fields and yields no record, whereas "a," yields two
    // fields, the second empty.
    if (any || !record.empty()) {
      end_field();
      records.push_back(std::move(record));
    }
    record.clear();
    field = CsvField{};
    any = false;
  };
  while (i < n) {
    char c = text[i];
    if (c == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      any = true;
      ++i;
      for (;;) {
        if (i >= n) {
          // The line given is where the text ran out, since line ends inside the quotes were
          // counted too.
          if (problem) *problem = "line " + std::to_string(line) + ": a quote is not closed";
          return std::nullopt;
        }
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field.text.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field.text.push_back(text[i++]);
      }
      if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        if (problem) *problem = "line " + std::to_string(line) + ": text after a closing quote";
        return std::nullopt;
      }
      continue;
    }
    if (c == ',') {
      end_field();
      any = true;
      ++i;
    } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
      end_record();
      ++line;
      i += 2;
    } else if (c == '\n') {
      end_record();
      ++line;
      ++i;
    } else {
      field.text.push_back(c);
      any = true;
      ++i;
    }
  }
  // The last record may lack a line end; after a final line end this adds nothing.
  end_record();
  return records;
}

std::string csv_field(const std::string& text) {
  // An empty text is written as two quotes, so that parse_csv can tell it from a null.
  if (text.find_first_of(",\"\r\n") == std::string::npos && !text.empty()) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace marlin::kdf
