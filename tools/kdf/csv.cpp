/*
 * Turns CSV text into records and single texts back into CSV fields. parse_csv makes one pass over
 * the bytes, gathering a field, then a record, then the list; its lambdas share that state with
 * the loop, and the running line number ends up in each field and in the error report. csv_field
 * quotes where needed, so that parse_csv reads the same text back.
 */
#include "tools/kdf/csv.h"

namespace marlin::kdf {

std::optional<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string* problem, int* problem_line) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  CsvField field;
  int line = 1;
  size_t i = 0, n = text.size();
  bool any = false;  // the current record has content
  auto end_field = [&] {
    record.push_back(std::move(field));
    field = CsvField{};
    field.line = line;
  };
  auto fail = [&](int at, const char* why) {
    if (problem) *problem = why;
    if (problem_line) *problem_line = at;
    return std::nullopt;
  };
  auto end_record = [&] {
    // A blank line gives no record, while a line holding just "" gives one with a single field,
    // because the opening quote sets any.
    if (any || !record.empty()) {
      end_field();
      records.push_back(std::move(record));
    }
    record.clear();
    field = CsvField{};
    field.line = line;
    any = false;
  };
  while (i < n) {
    char c = text[i];
    // A quote opens a quoted field only at the field's start; in ab"c it is an ordinary character.
    if (c == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      any = true;
      ++i;
      for (;;) {
        if (i >= n) return fail(field.line, "the quote that starts here is not closed");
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
      if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') return fail(line, "text after a closing quote");
      continue;
    }
    if (c == ',') {
      end_field();
      any = true;
      ++i;
    } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
      ++line;  // first: the next record's first field starts on the new line
      end_record();
      i += 2;
    } else if (c == '\n') {
      ++line;
      end_record();
      ++i;
    } else {
      field.text.push_back(c);
      any = true;
      ++i;
    }
  }
  end_record();
  return records;
}

std::string csv_field(const std::string& text) {
  // Empty text comes out as "", which parse_csv marks as quoted; a"b becomes "a""b".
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
