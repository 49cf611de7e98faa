#pragma once
// The pick-list engine: a framed list of choices drawn over the screen from
// a given row, a highlight moved with the cursor keys or by typing an
// item's first letter, one item picked with Enter.
//
// Style 0 shows one centred column with a number label "(n)" five columns
// before each item; any other style as many columns as fit, no labels. At
// most 300 items are taken and, of those, 40 grid rows' worth are shown; a
// list taller than the room below its top row scrolls inside its frame, or,
// when fewer than three rows remain, the screen scrolls up to make room.
// Nothing is ever drawn below the last screen row or outside its columns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "values/settings.h"

namespace marlin {

inline constexpr size_t kMenuMaxItems = 300;
inline constexpr size_t kMenuMaxTitle = 70;
inline constexpr size_t kMenuMaxItemLength = 72;
inline constexpr int kMenuGridRows = 40;
inline constexpr int kMenuMaxRowsNeeded = 23;

// What the caller builds: the title and the items, as bytes.
struct MenuList {
  std::string title;
  std::vector<std::string> items;
};

// run_menu's results besides the 1-based number of the picked item.
inline constexpr int kMenuEscape = 0;
inline constexpr int kMenuHelp = -1;  // F10
inline constexpr int kMenuEmpty = -2;

// Where everything goes, worked out before anything is drawn.
struct MenuLayout {
  int item_width = 0;     // the longest item, after clamping
  int columns = 1;
  int grid_rows = 0;      // grid rows that hold shown items (1..40)
  int shown = 0;          // items on the grid
  int top = 0;            // screen row of the frame's top line
  int visible = 0;        // grid rows inside the frame
  int screen_scroll = 0;  // lines the whole screen moves up first
  int first_column = 3;   // screen column of grid column 0's text

  int bottom() const { return top + visible + 1; }
  int column_of(int grid_column) const { return first_column + grid_column * (item_width + 2); }
};

// The layout of `list` for `style` from `row` (0-based; outside 0..24 means
// the cursor row, `cursor_row`). The list must have an item.
MenuLayout menu_layout(const MenuList& list, int style, int row, int cursor_row);

// Shows the list and reads keys until Enter (the item's number), Esc
// (kMenuEscape) or F10 (kMenuHelp); a list without items gives kMenuEmpty
// and draws nothing. The frame and the last highlight stay on the screen;
// the cursor ends on the line below the frame. A key without meaning sounds
// the bell (when the bell setting is on).
int run_menu(Console& con, const Settings& settings, const MenuList& list, int style, int row);

// The text a choice stores: the picked item as the menu showed it (at most
// 72 characters), "ESC" for Esc, "HELP" for F10.
std::string_view menu_choice_text(const MenuList& list, int choice);

}  // namespace marlin
