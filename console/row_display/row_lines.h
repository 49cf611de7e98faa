#pragma once
// The lines of one listed row. Every column whose value is not a TEXT or
// NOTE, is null, or fits its width is formatted in its field on the first
// line and is finished; a longer TEXT or NOTE is written in chunks on
// successive lines (a chunk ends after the last blank among its first width
// characters when that keeps more than 3, else at the width; blanks at the
// start of a continued chunk are skipped). Finished columns stay blank on
// the following lines.
#include <span>
#include <string>
#include <vector>

#include "console/row_display/date_fields.h"
#include "console/row_display/list_columns.h"
#include "values/display.h"
#include "values/form_context.h"

namespace marlin {

struct CellValue {
  TypeCode type = kNoType;
  std::span<const uint8_t> data;  // characters of a TEXT or NOTE, else the payload
  int width = 0;                  // the field (at most the column's width)
};

class RowLines {
 public:
  RowLines(const FormContext& forms, int line_width) : forms_(forms), line_width_(line_width) {}

  // Starts a row: one cell per listed column.
  void start(const std::vector<ListColumn>& columns, std::span<const CellValue> cells);
  bool more() const { return pending_; }
  // The next line, trailing blanks removed; valid until the next call.
  const std::string& next_line();

 private:
  struct Wrap {
    int start = 0;
    int width = 0;
    std::string rest;
    bool first = true;
  };
  // Writes the field of a value that is not a long text into the line.
  void put_field(size_t column, const ListColumn& col, const CellValue& cell);

  const FormContext& forms_;
  int line_width_;
  // The kept DATE fields of the first few DATE columns (-1: none kept).
  static constexpr size_t kKeptDateColumns = 4;
  std::vector<int> date_column_;
  std::vector<DateFields> date_fields_;
  std::string first_;
  std::string line_;
  std::vector<Wrap> wraps_;
  DatePicture dates_;  // the date picture, taken apart once for every row
  bool pending_ = false;
  bool first_line_ = true;
};

// A line with each value formatted in its column's field (numbers right,
// left-align 0, null as the null text); for summary and total lines.
std::string field_line(const FormContext& forms, const std::vector<ListColumn>& columns,
                       std::span<const CellValue> cells, int line_width);

}  // namespace marlin
