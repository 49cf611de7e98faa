#include "console/row_display/row_lines.h"

#include <algorithm>
#include <string_view>

#include "console/format_width.h"
#include "values/value.h"

namespace marlin {

namespace {

// Copies at most `width` characters of `text` into the line from column
// `start`; what would fall beyond the line is dropped.
void place(std::string& line, int start, std::string_view text, int width) {
  if (start < 0 || size_t(start) >= line.size() || width <= 0) return;
  size_t n = std::min({size_t(width), text.size(), line.size() - size_t(start)});
  std::copy_n(text.data(), n, line.begin() + start);
}

// A text's characters in the line, control characters (line ends inside a
// note typed over several lines) as blanks so that they cannot break it.
void place_text(std::string& line, int start, std::span<const uint8_t> chars) {
  if (start < 0 || size_t(start) >= line.size()) return;
  size_t n = std::min(chars.size(), line.size() - size_t(start));
  char* out = line.data() + start;
  const uint8_t* in = chars.data();
  for (size_t i = 0; i < n; ++i) out[i] = in[i] < 32 ? ' ' : char(in[i]);
}

void trim(std::string& line) {
  size_t n = line.find_last_not_of(' ');
  line.resize(n == std::string::npos ? 0 : n + 1);
}

std::string trimmed(std::string line) {
  trim(line);
  return line;
}

// The next chunk of `rest` for a column of width w; `rest` keeps what is left.
std::string take_chunk(std::string& rest, size_t w, bool continued) {
  if (continued)
    while (rest.size() > 1 && rest[0] == ' ') rest.erase(0, 1);
  size_t n = std::min(rest.size(), w);
  if (rest.size() > w) {
    size_t blank = rest.rfind(' ', w - 1);
    if (blank != std::string::npos && blank + 1 > 3) n = blank + 1;
  }
  std::string chunk = rest.substr(0, n);
  rest.erase(0, n);
  return chunk;
}

}  // namespace

void RowLines::put_field(size_t column, const ListColumn& col, const CellValue& cell) {
  const int w = cell.width;
  if (col.start < 0 || size_t(col.start) + size_t(w) > first_.size()) {
    place(first_, col.start, format_in_width(forms_, cell.type, cell.data, w, false, true), w);
    return;
  }
  // The field lies wholly in the line: formatted in place.
  const std::span<char> field(first_.data() + col.start, size_t(w));
  if (cell.type == kDate && column < date_column_.size() && date_column_[column] >= 0 && !data_is_null(cell.data)) {
    date_fields_[size_t(date_column_[column])].write(forms_, cell.data, dates_, field);
    return;
  }
  format_in_width_into(forms_, cell.type, cell.data, false, true, dates_, field);
}

void RowLines::start(const std::vector<ListColumn>& columns, std::span<const CellValue> cells) {
  if (date_column_.size() != columns.size()) {
    date_column_.assign(columns.size(), -1);
    date_fields_.clear();
    for (size_t i = 0; i < columns.size() && date_fields_.size() < kKeptDateColumns; ++i) {
      if (columns[i].type != kDate) continue;
      date_column_[i] = int(date_fields_.size());
      date_fields_.emplace_back();
    }
  }
  // One pass over the columns into the line, blank from the last row on.
  first_.resize(size_t(std::max(line_width_, 0)));
  std::fill(first_.begin(), first_.end(), ' ');
  wraps_.clear();
  first_line_ = true;
  pending_ = true;
  for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
    const ListColumn& col = columns[i];
    const CellValue& cell = cells[i];
    const int w = cell.width;
    if (w < 1) continue;
    const bool text = val_is_text(cell.type);
    if (!text || data_is_null(cell.data)) {
      put_field(i, col, cell);
      continue;
    }
    if (cell.data.size() <= size_t(w)) {
      place_text(first_, col.start, cell.data);
      continue;
    }
    // Line ends and other control characters inside a text (a note typed
    // over several lines) would break the listing's line: they show as blanks.
    std::string chars(cell.data.begin(), cell.data.end());
    for (char& c : chars)
      if (uint8_t(c) < 32) c = ' ';
    Wrap wrap;
    wrap.start = col.start;
    wrap.width = w;
    wrap.rest = std::move(chars);
    while (!wrap.rest.empty() && wrap.rest.back() == ' ') wrap.rest.pop_back();
    wraps_.push_back(std::move(wrap));
  }
}

const std::string& RowLines::next_line() {
  if (first_line_ && wraps_.empty()) {
    // A row of one line is its first line as it stands.
    first_line_ = false;
    pending_ = false;
    trim(first_);
    return first_;
  }
  // One line buffer serves every line of the listing.
  if (first_line_)
    line_.assign(first_);
  else
    line_.assign(size_t(std::max(line_width_, 0)), ' ');
  bool left = false;
  for (Wrap& w : wraps_) {
    if (w.rest.empty()) continue;
    place(line_, w.start, take_chunk(w.rest, size_t(w.width), !w.first), w.width);
    w.first = false;
    if (!w.rest.empty()) left = true;
  }
  first_line_ = false;
  pending_ = left;
  trim(line_);
  return line_;
}

std::string field_line(const FormContext& forms, const std::vector<ListColumn>& columns,
                       std::span<const CellValue> cells, int line_width) {
  std::string line(size_t(std::max(line_width, 0)), ' ');
  for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
    if (cells[i].width < 1 || cells[i].type == kNoType) continue;
    place(line, columns[i].start, format_in_width(forms, cells[i].type, cells[i].data, cells[i].width, false, true),
          cells[i].width);
  }
  return trimmed(std::move(line));
}

}  // namespace marlin
