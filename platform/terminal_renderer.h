#pragma once
// Draws the 25 x 80 PC screen on an ANSI terminal.
//
// The renderer remembers what it last drew and, for a new frame, produces the
// bytes that change only the cells that differ, then places the hardware
// cursor. When the new frame is the old one moved up by some lines (a
// listing scrolling), the terminal scrolls its own rows 1..25 and only the
// new lines are drawn.
//
// It is a pure byte producer: the terminal driver writes what it returns.
// The screen is drawn in rows 1..25 (1..24 for a view) and columns 1..80 of
// the terminal, with auto-wrap off and the scroll region set to those rows;
// cells are code page 437 glyphs in UTF-8 and attributes the 16 PC colours
// as ANSI colours.
#include <array>
#include <cstdint>
#include <string>

namespace marlin::platform {

struct RenderOptions {
  // The Linux console shows bright colours for bold (foreground) and blink
  // (background) but not always for the bright-colour codes 90..107.
  bool bright_as_bold_blink = false;
};

class ScreenRenderer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kCells = kRows * kColumns;
  // The fewest terminal rows the screen is shown in: a 24-row terminal shows
  // 24 of the 25 rows (a view), the driver choosing which.
  static constexpr int kMinRows = 24;

  explicit ScreenRenderer(RenderOptions options = {}) : options_(options) {}

  // cells: 25 x 80 (character, attribute) pairs, row major. A cursor outside
  // the screen is hidden. Returns the bytes to send (empty: nothing changed).
  std::string render(const uint8_t* cells, int cursor_row, int cursor_column);

  // The terminal's contents are unknown (just entered, resized, resumed):
  // the next render clears it and draws every cell.
  void invalidate() { valid_ = false; }

  // How many rows the terminal shows: 25, or kMinRows for a view. With a
  // view, render() gets the cells of the rows in view from the top (the
  // rows below them are not read) and a cursor row relative to the view.
  // A change redraws everything at the next render.
  void set_view_rows(int rows);
  int view_rows() const { return view_rows_; }

  // The notice shown instead of the screen when the terminal is smaller than
  // 80 x 24; the next render after it redraws everything.
  std::string too_small_notice(int rows, int columns);

  // Sets up the terminal for drawing (after the alternate screen is chosen).
  static std::string enter_sequence();
  // Gives the terminal its usual state back (before leaving the alternate screen).
  static std::string leave_sequence();

  // The SGR sequence of a PC attribute (exposed for tests).
  std::string attribute_sequence(uint8_t attribute) const;

 private:
  void move_to(std::string& out, int row, int column);
  void set_attribute(std::string& out, uint8_t attribute);
  int scroll_amount(const uint8_t* cells) const;

  RenderOptions options_;
  int view_rows_ = kRows;
  std::array<uint8_t, kCells * 2> shown_{};
  bool valid_ = false;
  int row_ = -1;     // where the terminal's cursor is, -1: unknown
  int column_ = -1;
  int attribute_ = -1;  // the terminal's current colours, -1: unknown
  int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
};

}  // namespace marlin::platform
