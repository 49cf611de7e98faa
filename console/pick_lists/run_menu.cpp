#include "console/pick_lists/run_menu.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "console/bell.h"
#include "console/drawing.h"
#include "console/key_names.h"
#include "values/character_case.h"

namespace marlin {

namespace {

constexpr int kLastRow = ConsoleState::kLastRow;
constexpr int kFrameRight = 78;
constexpr int kLabelOffset = 5;  // the label "(n)" starts this far left of its item

std::string_view clamped(const std::string& s, size_t limit) {
  return std::string_view(s).substr(0, std::min(s.size(), limit));
}

// One run of the menu: its layout, the selection and the first grid row
// inside the frame.
class MenuRun {
 public:
  MenuRun(Console& con, const Settings& settings, const MenuList& list, int style, int row)
      : con_(con), settings_(settings), list_(list), style_(style),
        layout_(menu_layout(list, style, row, con.state().cursor_row)) {}

  int run();

 private:
  int columns() const { return layout_.columns; }
  int last() const { return layout_.shown - 1; }
  std::string_view item(int k) const { return clamped(list_.items[size_t(k)], kMenuMaxItemLength); }
  std::string label(int k) const { return "(" + std::to_string(k + 1) + ")"; }
  int screen_row(int k) const { return layout_.top + 1 + k / columns() - first_visible_; }
  int screen_column(int k) const { return layout_.column_of(k % columns()); }
  bool on_grid(int grid_row, int grid_column) const {
    return grid_row >= 0 && grid_row < layout_.grid_rows && grid_row * columns() + grid_column < layout_.shown;
  }

  void draw_frame();
  void draw_visible_rows();
  // The selection mark of item k: its label in style 0, else its text.
  void draw_mark(int k, bool highlighted);
  void move_to(int k);
  std::optional<int> key_target(KeyCode key) const;
  std::optional<int> search(uint8_t typed) const;

  Console& con_;
  const Settings& settings_;
  const MenuList& list_;
  int style_;
  MenuLayout layout_;
  int selected_ = 0;
  int first_visible_ = 0;
};

void MenuRun::draw_frame() {
  if (layout_.screen_scroll > 0) {
    con_.set_cursor(kLastRow, 0);
    con_.scroll_window(layout_.screen_scroll, 0, 0, kLastRow, ConsoleState::kLastColumn);
  }
  con_draw_box(con_, layout_.top, 0, layout_.bottom(), kFrameRight, clamped(list_.title, kMenuMaxTitle));
}

void MenuRun::draw_visible_rows() {
  for (int r = first_visible_; r < first_visible_ + layout_.visible; ++r) {
    for (int c = 0; c < columns(); ++c) {
      if (!on_grid(r, c)) break;
      const int k = r * columns() + c;
      if (style_ == 0) {
        con_.set_cursor(screen_row(k), screen_column(k) - kLabelOffset);
        con_.put_text(label(k));
      }
      con_.set_cursor(screen_row(k), screen_column(k));
      con_.put_text(item(k));
    }
  }
}

void MenuRun::draw_mark(int k, bool highlighted) {
  if (style_ == 0) {
    const std::string l = label(k);
    con_write_reversed(con_, screen_row(k), screen_column(k) - kLabelOffset, int(l.size()),
                       reinterpret_cast<const uint8_t*>(l.data()), l.size(), highlighted);
  } else {
    const std::string_view t = item(k);
    con_write_reversed(con_, screen_row(k), screen_column(k), int(t.size()),
                       reinterpret_cast<const uint8_t*>(t.data()), t.size(), highlighted);
  }
}

void MenuRun::move_to(int k) {
  draw_mark(selected_, false);
  selected_ = k;
  const int grid_row = k / columns();
  const int window_moved_to = grid_row < first_visible_                        ? grid_row
                              : grid_row >= first_visible_ + layout_.visible ? grid_row - layout_.visible + 1
                                                                             : first_visible_;
  if (window_moved_to != first_visible_) {
    first_visible_ = window_moved_to;
    con_.scroll_window(0, layout_.top + 1, 1, layout_.top + layout_.visible, kFrameRight - 1);
    draw_visible_rows();
  }
  draw_mark(selected_, true);
}

// Search by the typed character: the next item, wrapping around and ending
// on the selection itself, whose text begins with it (letters without
// regard to case); in style 0 the character 48 + n also stands for item n.
std::optional<int> MenuRun::search(uint8_t typed) const {
  const uint8_t c = fold_ascii_upper(typed);
  for (int i = 1; i <= layout_.shown; ++i) {
    const int k = (selected_ + i) % layout_.shown;
    const std::string_view t = item(k);
    if (!t.empty() && fold_ascii_upper(uint8_t(t.front())) == c) return k;
    if (style_ == 0 && int(typed) - '0' == k + 1) return k;
  }
  return std::nullopt;
}

// The item a moving key goes to; nothing for a key that searches and finds
// nothing.
std::optional<int> MenuRun::key_target(KeyCode key) const {
  const int row = selected_ / columns(), column = selected_ % columns();
  const int last_row = layout_.grid_rows - 1;
  auto page_down = [&] { return on_grid(last_row, column) ? last_row * columns() + column
                                                          : (last_row - 1) * columns() + column; };
  switch (key) {
    case keys::kHome: return 0;
    case keys::kEnd: return last();
    case keys::kTab:
    case keys::kSpace:
    case keys::kRight: return selected_ == last() ? 0 : selected_ + 1;
    case keys::kShiftTab:
    case keys::kLeft:
    case keys::kBackspace: return selected_ == 0 ? last() : selected_ - 1;
    case keys::kDown: return on_grid(row + 1, column) ? selected_ + columns() : column;
    case keys::kUp: return row > 0 ? selected_ - columns() : page_down();
    case keys::kPgUp: return column;
    case keys::kPgDn: return page_down();
    case keys::kCtrlLeft: return row * columns();
    case keys::kCtrlRight: return on_grid(row, columns() - 1) ? row * columns() + columns() - 1 : last();
    default: return search(uint8_t(key & 0xFF));
  }
}

int MenuRun::run() {
  draw_frame();
  draw_visible_rows();
  draw_mark(selected_, true);
  int result = kMenuEscape;
  for (;;) {
    const KeyCode key = con_.read_key();
    if (key == keys::kEnter) {
      result = selected_ + 1;
      break;
    }
    if (key == keys::kEsc) break;
    if (key == keys::f(10)) {
      result = kMenuHelp;
      break;
    }
    const std::optional<int> target = key_target(key);
    if (!target) {
      con_bell(con_, settings_);
      continue;
    }
    move_to(*target);
  }
  // Later output starts below the frame, which stays on the screen.
  con_.set_cursor(layout_.bottom(), 0);
  con_.new_line();
  return result;
}

}  // namespace

MenuLayout menu_layout(const MenuList& list, int style, int row, int cursor_row) {
  MenuLayout l;
  const int count = int(std::min(list.items.size(), kMenuMaxItems));
  for (int k = 0; k < count; ++k)
    l.item_width = std::max(l.item_width, int(std::min(list.items[size_t(k)].size(), kMenuMaxItemLength)));
  l.columns = style == 0 ? 1 : std::max(1, (79 - 6) / (l.item_width + 2));
  l.shown = std::min(count, kMenuGridRows * l.columns);
  l.grid_rows = (l.shown - 1) / l.columns + 1;
  l.first_column = style == 0 ? 79 / 2 - l.item_width / 2 + 3 : 3;

  l.top = row >= 0 && row <= kLastRow ? row : std::clamp(cursor_row, 0, kLastRow);
  l.visible = std::min(l.grid_rows, kMenuMaxRowsNeeded);
  if (l.bottom() > kLastRow) {
    if (kLastRow - l.top + 1 >= 3) {
      // Room for a frame of at least one row: the list scrolls inside it.
      l.visible = std::max(1, kLastRow - l.top - 2);
    } else {
      // Too near the bottom: the screen moves up to make room, whether the
      // row was given or not, so that the frame never passes the last row.
      l.screen_scroll = l.top + l.visible - kLastRow + 1;
      l.top = kLastRow - l.visible - 1;
    }
  }
  return l;
}

int run_menu(Console& con, const Settings& settings, const MenuList& list, int style, int row) {
  if (list.items.empty()) return kMenuEmpty;
  return MenuRun(con, settings, list, style, row).run();
}

std::string_view menu_choice_text(const MenuList& list, int choice) {
  if (choice > 0 && size_t(choice) <= list.items.size()) return clamped(list.items[size_t(choice - 1)], kMenuMaxItemLength);
  return choice == kMenuHelp ? "HELP" : "ESC";
}

}  // namespace marlin
