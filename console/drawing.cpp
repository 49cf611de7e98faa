#include "console/drawing.h"

#include <string>

#include "console/colours.h"

namespace marlin {
namespace {

constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kHorizontal = 205, kVertical = 186;

void put_line(Console& con, int row, int column, const std::string& line) {
  con.set_cursor(row, column);
  con.put_text(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

}  // namespace

void con_draw_box(Console& con, int top, int left, int bottom, int right, std::string_view title) {
  if (right <= left || bottom <= top) return;
  int width = right - left;
  // Both edge columns count, so left 10 and right 20 give width 10 but 11 cells.
  std::string border(size_t(width + 1), char(kHorizontal));
  std::string line = border;
  line.front() = char(kTopLeft);
  line.back() = char(kTopRight);
  // The title starts at (width + 1) / 2 - length / 2 from the corner. A title
  // too long for the border is cut so that it never covers the corners.
  std::string_view shown = title.substr(0, std::min(title.size(), size_t(width - 1)));
  if (!shown.empty()) {
    // With width 10 and a 4-byte title, start is 5 - 2 = 3, so the title fills offsets 3 to 6 of 0
    // to 10.
    int start = (width + 1) / 2 - int(shown.size()) / 2;
    if (start < 1) start = 1;
    if (start + int(shown.size()) > width) start = width - int(shown.size());
    line.replace(size_t(start), shown.size(), shown);
  }
  put_line(con, top, left, line);

  std::string side(size_t(width + 1), ' ');
  side.front() = char(kVertical);
  side.back() = char(kVertical);
  for (int r = top + 1; r < bottom; ++r) put_line(con, r, left, side);

  line = border;
  line.front() = char(kBottomLeft);
  line.back() = char(kBottomRight);
  put_line(con, bottom, left, line);
}

void con_write_wrapped(Console& con, int row, int column, int width, const uint8_t* text, size_t length) {
  if (length == 0) return;
  size_t chunk = width < 1 ? length : size_t(width);
  con.set_cursor(row, column);
  for (size_t done = 0; done < length;) {
    size_t n = std::min(chunk, length - done);
    if (done > 0) {
      if (row < ConsoleState::kLastRow) {
        ++row;
      } else {
        con.new_line();  // scrolls: the chunk goes on the last row
      }
      con.set_cursor(row, column);
    }
    con.put_text(text + done, n);
    done += n;
  }
}

void con_write_reversed(Console& con, int row, int column, int width, const uint8_t* text, size_t length,
                        bool on) {
  ConsoleState& s = con.state();
  con_set_reverse(s, on);
  con_write_wrapped(con, row, column, width, text, length);
  // Rebuilt from the colour fields, not a saved copy: foreground 7 on background 1 gives 23,
  // whatever the attribute was before.
  s.attribute = uint16_t(s.background * 16 + s.foreground);
}

}  // namespace marlin
