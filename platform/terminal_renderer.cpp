#include "platform/terminal_renderer.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "platform/cp437.h"

namespace marlin::platform {
namespace {

constexpr int kRowBytes = ScreenRenderer::kColumns * 2;

// PC colour order (black, blue, green, cyan, red, magenta, brown, gray) to
// ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) { out += std::to_string(n); }

// Words of the text broken into lines of at most width characters.
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    if (!line.empty() && int(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ScreenRenderer::enter_sequence() { return "\x1b[?7l"; }

std::string ScreenRenderer::leave_sequence() { return "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h"; }

std::string ScreenRenderer::attribute_sequence(uint8_t attribute) const {
  int fg = attribute & 15, bg = attribute >> 4;
  std::string s = "\x1b[";
  if (options_.bright_as_bold_blink) {
    s += "0;";
    if (fg >= 8) s += "1;";
    if (bg >= 8) s += "5;";
    append_number(s, 30 + kAnsiColour[fg & 7]);
    s += ';';
    append_number(s, 40 + kAnsiColour[bg & 7]);
  } else {
    append_number(s, fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
    s += ';';
    append_number(s, bg < 8 ? 40 + kAnsiColour[bg] : 100 + kAnsiColour[bg - 8]);
  }
  s += 'm';
  return s;
}

void ScreenRenderer::set_attribute(std::string& out, uint8_t attribute) {
  if (attribute_ == attribute) return;
  out += attribute_sequence(attribute);
  attribute_ = attribute;
}

void ScreenRenderer::move_to(std::string& out, int row, int column) {
  if (row_ == row && column_ == column) return;
  if (row_ == row && column_ >= 0 && column > column_) {
    int n = column - column_;
    out += "\x1b[";
    if (n > 1) append_number(out, n);
    out += 'C';
  } else {
    out += "\x1b[";
    append_number(out, row + 1);
    if (column > 0) {
      out += ';';
      append_number(out, column + 1);
    }
    out += 'H';
  }
  row_ = row;
  column_ = column;
}

namespace {

// Roughly the bytes needed to turn one shown row into another: one per cell
// that differs and about eight for the cursor move before each run of them.
int row_cost(const uint8_t* shown, const uint8_t* wanted) {
  if (std::memcmp(shown, wanted, size_t(kRowBytes)) == 0) return 0;
  int cost = 0;
  bool in_run = false;
  for (int c = 0; c < ScreenRenderer::kColumns; ++c) {
    bool changed = shown[c * 2] != wanted[c * 2] || shown[c * 2 + 1] != wanted[c * 2 + 1];
    if (changed) cost += in_run ? 1 : 9;
    in_run = changed;
  }
  return cost;
}

}  // namespace

// The number of lines to scroll the terminal up before drawing, 0 for none:
// the amount for which the rows that moved up, plus the new rows at the
// bottom drawn whole, cost least, when that is less than drawing in place.
// (A listing scrolls with its cursor on a blank last row, so the rows that
// moved rarely match all the way down: each candidate is costed, not just
// tested for an exact match.)
int ScreenRenderer::scroll_amount(const uint8_t* cells) const {
  int in_place = 0;
  const int rows = view_rows_;
  for (int r = 0; r < rows; ++r) in_place += row_cost(shown_.data() + r * kRowBytes, cells + r * kRowBytes);
  if (in_place <= kColumns) return 0;
  int best = 0, best_cost = in_place;
  for (int k = 1; k < rows; ++k) {
    int cost = 10 + k * (kColumns + 1);
    for (int r = 0; r + k < rows && cost < best_cost; ++r)
      cost += row_cost(shown_.data() + (r + k) * kRowBytes, cells + r * kRowBytes);
    if (cost < best_cost) {
      best = k;
      best_cost = cost;
    }
  }
  return best;
}

std::string ScreenRenderer::render(const uint8_t* cells, int cursor_row, int cursor_column) {
  std::string out;
  std::array<bool, kRows> redraw_row{};
  const int rows = view_rows_;
  if (!valid_) {
    // Reset the colours before clearing so that the area beside and below the
    // screen on a larger terminal is the terminal's own background.
    out += "\x1b[0m\x1b[1;" + std::to_string(rows) + "r\x1b[2J";
    attribute_ = -1;
    row_ = column_ = -1;
    redraw_row.fill(true);
  } else if (int k = scroll_amount(cells); k > 0) {
    // Line feeds on the last row scroll the rows of the scroll region.
    move_to(out, rows - 1, 0);
    out.append(size_t(k), '\n');
    std::memmove(shown_.data(), shown_.data() + k * kRowBytes, size_t((rows - k) * kRowBytes));
    for (int r = rows - k; r < rows; ++r) redraw_row[size_t(r)] = true;
  }

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      int i = (r * kColumns + c) * 2;
      if (!redraw_row[size_t(r)] && shown_[size_t(i)] == cells[i] && shown_[size_t(i + 1)] == cells[i + 1])
        continue;
      // Over a short gap of unchanged plain cells in the current colours,
      // writing them again is shorter than a cursor move.
      if (row_ == r && column_ >= 0 && c > column_ && c - column_ <= 3) {
        bool plain = true;
        for (int g = column_; g < c && plain; ++g) {
          int j = (r * kColumns + g) * 2;
          plain = cells[j] >= 0x20 && cells[j] < 0x7F && cells[j + 1] == attribute_;
        }
        if (plain) {
          for (int g = column_; g < c; ++g) out += char(cells[(r * kColumns + g) * 2]);
          column_ = c;
        }
      }
      move_to(out, r, c);
      set_attribute(out, cells[i + 1]);
      out += cp437_utf8(cells[i]);
      shown_[size_t(i)] = cells[i];
      shown_[size_t(i + 1)] = cells[i + 1];
      // With auto-wrap off the cursor stays on the last column; some
      // terminals still differ there, so its place is forgotten.
      if (++column_ >= kColumns) row_ = column_ = -1;
    }
  }

  bool on_screen = cursor_row >= 0 && cursor_row < rows && cursor_column >= 0 && cursor_column < kColumns;
  if (on_screen) {
    move_to(out, cursor_row, cursor_column);
    if (cursor_visible_ != 1) out += "\x1b[?25h";
    cursor_visible_ = 1;
  } else if (cursor_visible_ != 0) {
    out += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  valid_ = true;
  return out;
}

void ScreenRenderer::set_view_rows(int rows) {
  rows = rows < kRows ? kMinRows : kRows;
  if (rows == view_rows_) return;
  view_rows_ = rows;
  valid_ = false;
}

std::string ScreenRenderer::too_small_notice(int rows, int columns) {
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  std::string text = "This application needs a terminal of 80 columns and 24 rows. This one has " +
                     std::to_string(columns) + " columns and " + std::to_string(rows) +
                     " rows: please make it larger.";
  int width = columns > 0 ? columns : 1;
  int row = 1;
  for (const std::string& line : wrap(text, width)) {
    if (rows > 0 && row > rows) break;
    out += "\x1b[" + std::to_string(row++) + "H";
    out += line.substr(0, size_t(width));
  }
  valid_ = false;
  attribute_ = -1;
  row_ = column_ = -1;
  cursor_visible_ = 0;
  return out;
}

}  // namespace marlin::platform
