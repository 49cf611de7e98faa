#pragma once
// Where menus come from: a menu block of the application (directory kind 16)
// and a menu file on disk.
//
// Menu block: byte 0 (not read), byte 1 the style, byte 2 the title length
// t, t bytes of title, a 16-bit item count (above 300 taken as 300), then
// each item as a length byte and its text.
//
// Menu file (DOS text: lines end with carriage return and/or line feed,
// empty lines are skipped, Ctrl-Z ends the file, a line holds at most 1000
// characters and the rest of a longer one is dropped): lines are skipped
// until one whose first word begins with "col" (style 0) or "row" (style 1),
// letter case aside; what follows the first space after that word is the
// title; every later line is an item. A file without such a line has no
// items.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/pick_lists/run_menu.h"

namespace marlin {

inline constexpr size_t kMenuFileLineLength = 1000;

struct ParsedMenu {
  MenuList list;
  int style = 0;
};

struct MenuBlockResult {
  std::optional<ParsedMenu> menu;
  std::string problem;  // why the block is damaged, when there is no menu
};

// A block whose title, count or items run past its end is damaged: nothing
// is taken from it.
MenuBlockResult parse_menu_block(std::span<const uint8_t> block);

ParsedMenu parse_menu_file(std::span<const uint8_t> text);

}  // namespace marlin
