/*
 * Works out how wide the columns of a listing are, where they stand on the line and which bytes of
 * a row each one shows. Widths must be set before fit_columns, which assigns the starts that
 * heading_line and dash_line then draw from. The offset and size that all_table_columns takes from
 * the catalog are what column_slot uses to find a value in a row's data. Nothing is kept between
 * calls: the ListColumn vector carries the whole layout.
 */
#include "console/row_display/list_columns.h"

#include <algorithm>

#include "base/little_endian.h"
#include "values/day_number.h"
#include "values/display.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr int kUnlimited = -100;  // a display width without filling, long enough for any form

// Counts from the first to the last nonblank character, blanks between them included: "  9:05 "
// gives 4, an all-blank text 0.
size_t shown_length(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  return text.find_last_not_of(' ') + 1 - first;
}

int longest_date(const Settings& s) {
  size_t longest = 0;
  // Every month once (its name's length is what varies), on a two-digit day
  // in a four-digit year, the longest text a format can take.
  for (int month = 1; month <= 12; ++month)
    longest = std::max(longest, shown_length(display_date(date_encode(2000, month, 28, false), kUnlimited, s)));
  return int(longest);
}

// The samples are 00:00:00, 11:59:59, 23:59:59, 10:10:10 and 22:22:22, so both halves of the day
// and two-digit hours are tried, on a 12-hour clock too.
int longest_time(const Settings& s) {
  size_t longest = 0;
  for (int32_t seconds : {0, 43200 - 1, 86400 - 1, 10 * 3600 + 10 * 60 + 10, 22 * 3600 + 22 * 60 + 22})
    longest = std::max(longest, shown_length(display_time(seconds, kUnlimited, s)));
  return int(longest);
}

}  // namespace

int default_column_width(TypeCode type, int declared_length, const Settings& settings) {
  switch (type) {
    case kInteger: return kDefaultDisplayWidth[kInteger];
    case kReal: return kDefaultDisplayWidth[kReal];
    case kText: return std::clamp(declared_length, kDefaultDisplayWidth[kText], 40);
    case kDate: return std::max(8, longest_date(settings));
    case kTime: return std::max(8, longest_time(settings));
    default: return 15;
  }
}

// A request of zero or less counts as none; 120 becomes 79.
int column_width(int requested, int function, int default_width) {
  if (requested > 0) return std::min(requested, kMaxRequestedWidth);
  if (function == kFunctionCount) return kCountDefaultWidth;
  return default_width;
}

// AVERAGE accepts DATE and TIME although SUM and the total refuse them; COUNT and a plain column
// fall to the default and suit every type.
bool function_allowed(int function, TypeCode type) {
  switch (function) {
    case kFunctionSum:
    case kFunctionTotal: return type != kText && type != kDate && type != kTime && type != kNote;
    case kFunctionAverage: return type != kText && type != kNote;
    case kFunctionMinimum:
    case kFunctionMaximum: return type != kNote;
    default: return true;
  }
}

// kWords is indexed by the function constants 1 to 5, so both must keep the same order. Other
// values, the total marker -5 included, leave the bare name.
std::string function_heading(int function, const std::string& name) {
  static constexpr std::string_view kWords[] = {"", "COUNT ", "MINIMUM ", "MAXIMUM ", "AVERAGE ", "SUM "};
  std::string h = (function >= 1 && function <= 5) ? std::string(kWords[function]) + name : name;
  if (h.size() > size_t(kHeadingLength)) h.resize(size_t(kHeadingLength));
  return h;
}

// With line width 80, widths 10, 30 and 60 start at 1, 12 and 43; the third would end at 103, so
// it is cut to 37 and 80 is returned. The first two alone end at 42 and return 43.
int fit_columns(std::vector<ListColumn>& columns, int line_width) {
  int start = 1;
  size_t kept = 0;
  for (; kept < columns.size(); ++kept) {
    ListColumn& c = columns[kept];
    c.start = start;
    if (start + c.width <= line_width) {
      start += c.width + 1;
      continue;
    }
    const int room = line_width - start;
    if (room >= kMinimumCutWidth && c.type != kNote) {
      c.width = room;
      ++kept;
    }
    break;
  }
  // Starts were written while walking, so only the tail needs dropping; with no column left the
  // old width stands.
  columns.resize(kept);
  if (columns.empty()) return line_width;
  const int end = columns.back().start + columns.back().width;
  return end < line_width ? end + 1 : end;
}

namespace {

std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::string heading_line(const std::vector<ListColumn>& columns, int line_width) {
  std::string line(size_t(std::max(line_width, 0)), ' ');
  for (const ListColumn& c : columns) {
    const size_t n = std::min(c.heading.size(), size_t(c.width));
    for (size_t i = 0; i < n && size_t(c.start) + i < line.size(); ++i) line[size_t(c.start) + i] = c.heading[i];
  }
  return trimmed(std::move(line));
}

std::string dash_line(const std::vector<ListColumn>& columns, int line_width) {
  std::string line(size_t(std::max(line_width, 0)), ' ');
  for (const ListColumn& c : columns)
    for (int i = 0; i < c.width && size_t(c.start + i) < line.size(); ++i) line[size_t(c.start + i)] = '-';
  return trimmed(std::move(line));
}

std::vector<ListColumn> all_table_columns(const Catalog& catalog, const TableInfo& table, const Settings& settings) {
  std::vector<ListColumn> columns;
  for (int k = 0; k < table.column_count; ++k) {
    ColumnInfo ci = catalog.get_column_info(catalog.table_column(table.table_number, k));
    ListColumn c;
    c.heading = ci.name_text();
    c.column = ci.column_number;
    c.type = ci.abs_type();
    c.width = default_column_width(c.type, ci.length, settings);
    c.offset = ci.offset;
    // A TEXT's slot is as long as its declared length; the other types take the catalog's size.
    c.size = ci.type == kText ? uint16_t(ci.length) : ci.size;
    columns.push_back(c);
  }
  return columns;
}

// The result views either the caller's row data or the static null marker, so it must not outlive
// the row buffer.
std::span<const uint8_t> column_slot(const ListColumn& c, std::span<const uint8_t> d) {
  static constexpr uint8_t kBeyond[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};  // the null marker
  if (c.type == kNote) {
    if (size_t(c.offset) + 4 > d.size()) return std::span<const uint8_t>(kBeyond, 4);
    const uint16_t word = le16(&d[c.offset]), length = le16(&d[c.offset + 2u]);
    // The note's place counts two-byte words from 1: word 3 is byte 4. Word 0 is put at the end of
    // the data, so any nonzero length fails the next check and reads as null.
    const size_t at = word >= 1 ? 2u * (word - 1u) : d.size();
    if (at + length > d.size()) return std::span<const uint8_t>(kBeyond, 4);
    return d.subspan(at, length);
  }
  // A TEXT slot has at least 4 bytes: a short TEXT's null marker is there.
  if (c.type == kText && size_t(c.offset) + 4 <= d.size() && le32(&d[c.offset]) == kNullMarker)
    return std::span<const uint8_t>(kBeyond, 4);
  const size_t n = c.type == kText ? c.size : std::min<size_t>(c.size, 8);
  if (size_t(c.offset) + n > d.size()) return std::span<const uint8_t>(kBeyond, std::min<size_t>(n, 8));
  std::span<const uint8_t> slot(d.data() + c.offset, n);
  // A null keeps its bytes untouched, while a TEXT of blanks alone becomes an empty span, which is
  // not the null marker.
  if (c.type == kText && !data_is_null(slot)) {
    while (!slot.empty() && slot.back() == ' ') slot = slot.first(slot.size() - 1);
  }
  return slot;
}

}  // namespace marlin
