/*
 * Checks the bytes that ScreenRenderer sends for a frame of character and attribute pairs. Some
 * tests compare those bytes literally; the others replay them through MiniTerminal and compare its
 * grid with the frame. The renderer sends only what differs from what it last drew, so a
 * MiniTerminal that follows a run of frames must be fed the result of each render() call in order.
 * The cursor, colour and scroll region of the model also carry over from one feed() to the next.
 */
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace marlin::platform {
namespace {

using Frame = std::array<uint8_t, ScreenRenderer::kCells * 2>;

Frame blank_frame(uint8_t attribute = 0x07) {
  Frame f;
  for (int i = 0; i < ScreenRenderer::kCells; ++i) {
    f[size_t(i * 2)] = ' ';
    f[size_t(i * 2 + 1)] = attribute;
  }
  return f;
}

// Writes from a zero-based cell on: row 10, column 20 is byte (800 + 20) * 2 = 1640. Text that
// passes column 79 goes on in the next row, and nothing checks the end of the frame, so callers
// must keep the text inside it.
void put(Frame& f, int row, int column, const std::string& text, uint8_t attribute = 0x07) {
  for (size_t k = 0; k < text.size(); ++k) {
    size_t i = size_t((row * 80 + column + int(k)) * 2);
    f[i] = uint8_t(text[k]);
    f[i + 1] = attribute;
  }
}

// Just enough of an ANSI terminal to replay what the renderer sends: cursor
// moves, colours, clearing, the scroll region, line feeds and UTF-8 glyphs.
class MiniTerminal {
 public:
  explicit MiniTerminal(int rows = 25) : rows_(rows), grid_(size_t(rows * 80)), bottom_(rows - 1) {
    for (auto& c : grid_) c = {U' ', 0x07};
  }

  // The ASSERT macros leave only this function: the test is marked failed, but its caller carries
  // on with a partly fed terminal.
  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      uint8_t b = uint8_t(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        size_t j = i + 2;
        std::string params;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) params += bytes[j++];
        ASSERT_LT(j, bytes.size());
        control(params, bytes[j]);
        i = j + 1;
      } else if (b == '\n') {
        // The column stays as it is. Only a line feed on the region's bottom row scrolls; on other
        // rows it just moves down.
        if (row_ == bottom_) scroll_up(); else ++row_;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "no control byte may reach the terminal as a glyph";
        char32_t cp;
        // The lead byte gives the length and the top bits, and each following byte adds six: E2 95
        // 94 becomes 0x02, 0x95, then 0x2554.
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(bytes[i + k]) & 0x3F);
        grid_[size_t(row_ * 80 + col_)] = {cp, attribute_};
        // No wrapping: after a glyph in column 79 the cursor stays there, and another glyph would
        // overwrite it.
        if (col_ < 79) ++col_;
        i += n;
      }
    }
  }

  // True when the screen shows exactly the frame (glyphs and colours).
  ::testing::AssertionResult shows(const Frame& f) const {
    // Only the frame's cells are compared; rows of a taller terminal below them are not looked at.
    for (int i = 0; i < ScreenRenderer::kCells; ++i) {
      char32_t want = cp437_code_point(f[size_t(i * 2)]);
      if (grid_[size_t(i)].glyph != want || grid_[size_t(i)].attribute != f[size_t(i * 2 + 1)])
        return ::testing::AssertionFailure() << "cell " << i / 80 << "," << i % 80 << " differs";
    }
    return ::testing::AssertionSuccess();
  }

  int row() const { return row_; }
  int column() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  struct Cell {
    char32_t glyph;
    uint8_t attribute;
  };

  static std::vector<int> numbers(const std::string& p) {
    // Starting with one zero means the result is never empty, so n[0] is valid for a sequence
    // without parameters. "11;21" gives {11, 21}.
    std::vector<int> out{0};
    for (char c : p) {
      if (c == ';') out.push_back(0);
      else if (c >= '0' && c <= '9') out.back() = out.back() * 10 + (c - '0');
    }
    return out;
  }

  void control(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') {
      if (params == "?25") cursor_visible_ = final == 'h';
      return;
    }
    std::vector<int> n = numbers(params);
    switch (final) {
      case 'H':
        // Positions count from 1, and a missing or zero one means 1: "1" alone is row 0, column 0.
        row_ = std::max(1, n[0]) - 1;
        col_ = n.size() > 1 ? std::max(1, n[1]) - 1 : 0;
        break;
      case 'C': col_ = std::min(79, col_ + std::max(1, n[0])); break;
      case 'J':
        for (auto& c : grid_) c = {U' ', 0x07};
        break;
      case 'r':
        top_ = std::max(1, n[0]) - 1;
        // A missing or zero bottom means the terminal's last row. Setting the region also homes
        // the cursor, so a position sent before it is lost.
        bottom_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : rows_ - 1;
        row_ = col_ = 0;
        break;
      case 'm': sgr(n); break;
      default: FAIL() << "unexpected control " << final;
    }
  }

  void sgr(const std::vector<int>& n) {
    // ANSI and PC numbers swap red with blue and brown with cyan. "93;44" gives foreground 6 + 8 =
    // 14 and background 1, which is attribute 0x1E.
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI -> PC colour
    int fg = attribute_ & 15, bg = attribute_ >> 4;
    for (int v : n) {
      if (v == 0) { fg = 7; bg = 0; }
      else if (v >= 30 && v <= 37) fg = kPc[v - 30];
      else if (v >= 90 && v <= 97) fg = kPc[v - 90] + 8;
      else if (v >= 40 && v <= 47) bg = kPc[v - 40];
      else if (v >= 100 && v <= 107) bg = kPc[v - 100] + 8;
    }
    attribute_ = uint8_t(bg * 16 + fg);
  }

  void scroll_up() {
    for (int r = top_; r < bottom_; ++r)
      for (int c = 0; c < 80; ++c) grid_[size_t(r * 80 + c)] = grid_[size_t((r + 1) * 80 + c)];
    // A fill no blank cell matches, so a renderer that took the new row to be blank fails in
    // shows().
    for (int c = 0; c < 80; ++c) grid_[size_t(bottom_ * 80 + c)] = {U'?', 0xFF};  // must be redrawn
  }

  int rows_;
  std::vector<Cell> grid_;
  int row_ = 0, col_ = 0, top_ = 0, bottom_;
  uint8_t attribute_ = 0x07;
  bool cursor_visible_ = true;
};

TEST(ScreenRenderer, OneChangedCellSendsOneCell) {
  ScreenRenderer r;
  Frame f = blank_frame();
  // Sets the baseline; without it the next call would have more than one cell to send.
  r.render(f.data(), 0, 0);
  put(f, 10, 20, "X");
  // The cell at 10, 20 is addressed as 11;21, no colour is sent because the attribute is
  // unchanged, and the last move returns the cursor to 0, 0.
  EXPECT_EQ(r.render(f.data(), 0, 0), "\x1b[11;21HX\x1b[1H");
  EXPECT_EQ(r.render(f.data(), 0, 0), "") << "an unchanged frame sends nothing";
  EXPECT_EQ(r.render(f.data(), 3, 7), "\x1b[4;8H") << "a cursor move alone sends only the move";
}

TEST(ScreenRenderer, ColoursAsAnsiColours) {
  ScreenRenderer r;
  EXPECT_EQ(r.attribute_sequence(0x07), "\x1b[37;40m");
  EXPECT_EQ(r.attribute_sequence(0x1E), "\x1b[93;44m");  // yellow on blue
  EXPECT_EQ(r.attribute_sequence(0x4F), "\x1b[97;41m");  // white on red
  EXPECT_EQ(r.attribute_sequence(0x70), "\x1b[30;47m");  // reverse video
  EXPECT_EQ(r.attribute_sequence(0xC6), "\x1b[33;101m"); // brown on light red
  EXPECT_EQ(r.attribute_sequence(0x38), "\x1b[90;46m");  // light black on cyan
  ScreenRenderer linux_console(RenderOptions{true});
  // With this option the bright bits become 1 for the foreground and 5 for the background, over
  // the base colours 33 and 44. The leading 0 clears a 1 or 5 left by an earlier attribute.
  EXPECT_EQ(linux_console.attribute_sequence(0x9E), "\x1b[0;1;5;33;44m");
}

TEST(ScreenRenderer, ScrollingListingSendsAboutOneLinePerLine) {
  ScreenRenderer r;
  MiniTerminal t;
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i)
    lines.push_back("Row " + std::to_string(i * 7919 % 100000) + " of the listing, total " + std::to_string(i * 37));
  // As a listing leaves it: the last lines written above the cursor's blank row.
  auto frame_ending_at = [&](int last) {
    Frame f = blank_frame();
    // Needs last to be at least 23. Row 24 stays blank for the cursor.
    for (int i = 0; i < 24; ++i) put(f, i, 0, lines[size_t(last - 23 + i)]);
    return f;
  };
  Frame f = frame_ending_at(23);
  t.feed(r.render(f.data(), 24, 0));
  ASSERT_TRUE(t.shows(f));
  for (int last = 24; last < 60; ++last) {
    int step = last % 3 == 0 ? 2 : 1;  // sometimes two lines between frames
    last += step - 1;
    Frame g = frame_ending_at(last);
    std::string bytes = r.render(g.data(), 24, 0);
    EXPECT_LT(bytes.size(), size_t(step) * 170) << "a scroll of " << step << " must not redraw the screen";
    t.feed(bytes);
    ASSERT_TRUE(t.shows(g)) << "after scrolling to line " << last;
  }
}

// Random edits, scrolls and colour changes: whatever the renderer sends, the
// terminal ends up showing the frame, with the cursor where it belongs.
TEST(ScreenRenderer, TerminalAlwaysShowsTheLatestFrame) {
  // The fixed seed repeats the same edits on each run of a build, so a failing step number can be
  // reached again.
  std::mt19937 rng(4711);
  ScreenRenderer r;
  MiniTerminal t(30);  // larger than the screen: the scroll region matters
  Frame f = blank_frame(0x1F);
  for (int step = 0; step < 300; ++step) {
    switch (rng() % 4) {
      case 0:  // scattered cells, any byte and colour
        for (int k = int(rng() % 20); k >= 0; --k) {
          size_t i = size_t(rng() % ScreenRenderer::kCells) * 2;
          f[i] = uint8_t(rng() % 255 + 1);
          f[i + 1] = uint8_t(rng());
        }
        break;
      case 1: {  // scroll up and write a new last line
        // Scrolls by 1 to 5 rows of 160 bytes; source and target overlap, hence memmove.
        int k = int(rng() % 5) + 1;
        std::memmove(f.data(), f.data() + k * 160, size_t((25 - k) * 160));
        for (int row = 25 - k; row < 25; ++row)
          put(f, row, 0, std::string(80, char('a' + rng() % 26)), uint8_t(rng() % 16));
        break;
      }
      case 2:  // a run of text
        put(f, int(rng() % 25), int(rng() % 40), "Some text here", uint8_t(rng()));
        break;
      default:
        break;
    }
    int row = int(rng() % 27), col = int(rng() % 82);  // sometimes off the screen
    t.feed(r.render(f.data(), row, col));
    ASSERT_TRUE(t.shows(f)) << "step " << step;
    // Rows 25 and 26 and columns 80 and 81 are outside the screen: the cursor must then be hidden,
    // and its position is not checked.
    bool on = row < 25 && col < 80;
    ASSERT_EQ(t.cursor_visible(), on);
    if (on) {
      ASSERT_EQ(t.row(), row);
      ASSERT_EQ(t.column(), col);
    }
    // Happens after steps 0, 97, 194 and 291. The terminal keeps its contents, so the next render
    // must still end in the right picture.
    if (step % 97 == 0) r.invalidate();
  }
}

TEST(ScreenRenderer, TooSmallNoticeThenFullRedraw) {
  ScreenRenderer r;
  Frame f = blank_frame();
  put(f, 0, 0, "Hello");
  r.render(f.data(), 0, 0);
  std::string notice = r.too_small_notice(20, 60);
  EXPECT_NE(notice.find("80 columns and 24 rows"), std::string::npos);
  EXPECT_NE(notice.find("60 columns and 20 rows"), std::string::npos);
  // Narrow terminals get the words broken into short lines.
  std::string narrow = r.too_small_notice(10, 20);
  EXPECT_EQ(narrow.find("This application needs a terminal"), std::string::npos);
  // A new terminal starts blank, so "Hello" appears only if render() sends it again, although the
  // frame has not changed since it was first drawn.
  MiniTerminal t;
  t.feed(r.render(f.data(), 0, 0));
  EXPECT_TRUE(t.shows(f)) << "the screen comes back whole";
}

}  // namespace
}  // namespace marlin::platform
