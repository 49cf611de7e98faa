/*
 * Draws boxes, wrapped text and reversed text on the fixture's console and reads the result back
 * from screen cells. Rows are compared as text without their trailing blanks, so a blank row
 * equals an empty string.
 */
#include "console/drawing.h"

#include "console/colours.h"
#include "platform/cp437.h"
#include "tests/console/console_fixture.h"

namespace marlin::testing {
namespace {

class DrawingTest : public ConsoleTest {
 protected:
  // Turns the row's code page 437 bytes into UTF-8, so that the expected box lines can be written
  // as literals.
  std::string glyphs(int row) { return platform::cp437_to_utf8(row_text(row)); }
};

TEST_F(DrawingTest, BoxWithCentredTitleAndBlankInside) {
  con().set_cursor(3, 12);
  con().put_text("xxxxxxxx");
  con_draw_box(con(), 2, 10, 5, 20, "Hi");
  EXPECT_EQ(glyphs(2), std::string(10, ' ') + "╔═══Hi════╗");  // at (10 + 1) / 2 - 2 / 2 = 4 from the corner
  EXPECT_EQ(glyphs(3), std::string(10, ' ') + "║         ║");
  EXPECT_EQ(glyphs(4), std::string(10, ' ') + "║         ║");
  EXPECT_EQ(glyphs(5), std::string(10, ' ') + "╚═════════╝");
  EXPECT_EQ(con().cell_character(3, 12), ' ') << "the inside is blanked";
}

TEST_F(DrawingTest, BoxTitleNeverCoversTheCorners) {
  // Columns 0 to 5 leave four cells between the corners, so the title is cut to its first four
  // characters.
  con_draw_box(con(), 0, 0, 2, 5, "A long title");
  EXPECT_EQ(glyphs(0), "╔A lo╗");
  con_draw_box(con(), 5, 5, 5, 9, "flat");  // no inside: nothing drawn
  EXPECT_EQ(row_text(5), "");
}

TEST_F(DrawingTest, WrappedTextGoesDownAColumnAndScrollsAtTheBottom) {
  // Twelve characters at width 5 make chunks of 5, 5 and 2, each starting in column 4.
  con_write_wrapped(con(), 1, 4, 5, "abcdefghijkl");
  EXPECT_EQ(row_text(1), "    abcde");
  EXPECT_EQ(row_text(2), "    fghij");
  EXPECT_EQ(row_text(3), "    kl");

  con().clear_screen();
  con().set_cursor(0, 0);
  con().put_text("top");
  // The first chunk fills the last row, so the second needs a scroll by one line.
  con_write_wrapped(con(), 24, 0, 3, "123456");
  EXPECT_EQ(row_text(23), "123") << "the first chunk moved up with the scroll";
  EXPECT_EQ(row_text(24), "456");
  EXPECT_EQ(row_text(0), "") << "the screen scrolled by one line, taking \"top\" away";

  con_write_wrapped(con(), 10, 0, 5, "");
  EXPECT_EQ(row_text(10), "");
}

TEST_F(DrawingTest, ReversedTextThenPlainColoursAgain) {
  ConsoleState& s = con().state();
  s.foreground = 14;
  s.background = 1;
  s.attribute = 0x1E;
  const std::string text = "Menu";
  // Foreground 14 on background 1 reverses to (14 AND 7) * 16 + 1 = 0x61 in the cells, and the
  // state must be back at 0x1E afterwards.
  con_write_reversed(con(), 0, 0, 80, reinterpret_cast<const uint8_t*>(text.data()), text.size(), true);
  EXPECT_EQ(con().cell_attribute(0, 0), 0x61);
  EXPECT_EQ(s.attribute, 0x1E);
}

}  // namespace
}  // namespace marlin::testing
