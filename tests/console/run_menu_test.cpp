#include "console/pick_lists/run_menu.h"

#include "tests/console/console_fixture.h"

namespace marlin::testing {
namespace {

MenuList list_of(std::vector<std::string> items, std::string title = "Menu") {
  return MenuList{std::move(title), std::move(items)};
}

MenuList numbered(int n, const std::string& stem = "Item ") {
  MenuList l{"Long", {}};
  for (int i = 1; i <= n; ++i) l.items.push_back(stem + (i < 10 ? "0" : "") + std::to_string(i));
  return l;
}

class RunMenuTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    use_fake_keyboard();
  }
  // The keys of a script, typed one at a time (not ahead).
  void type(std::string_view keys) {
    fake_.keys.clear();
    for (const ScriptKey& k : parse_key_script(keys)) fake_.keys.push_back(k.code);
  }
  struct Picked {
    int choice = 0;
    int bells = 0;
  };
  Picked pick(const MenuList& list, int style, std::string_view keys, int row = 2) {
    type(keys);
    const int bells = display_.bells;
    const int choice = run_menu(con(), settings_, list, style, row);
    return {choice, display_.bells - bells};
  }
  int find_on_row(int row, std::string_view text) { return int(row_text(row).find(text)); }

  Settings settings_;
};

TEST_F(RunMenuTest, KeysInOneLabelledColumn) {
  const MenuList fruit = list_of({"Apple", "Banana", "Cherry", "Avocado", "Blueberry"});
  struct Case {
    const char* keys;
    int choice;
    int bells;
  };
  const Case cases[] = {
      {"[Enter]", 1, 0},
      {"[ESC]", kMenuEscape, 0},
      {"[F10]", kMenuHelp, 0},
      {"[Down][Down][Enter]", 3, 0},
      {"[End][Enter]", 5, 0},
      {"[End][Home][Enter]", 1, 0},
      {"[End][Down][Enter]", 1, 0},         // past the last row: grid row 0
      {"[Up][Enter]", 5, 0},                // from grid row 0 as PgDn
      {"[PgDn][Up][PgUp][Enter]", 1, 0},
      {"[Tab][Tab][Enter]", 3, 0},
      {" [Enter]", 2, 0},                   // Space
      {"[End][Right][Enter]", 1, 0},        // after the last comes the first
      {"[Left][Enter]", 5, 0},
      {"[Shift][Tab][Enter]", 5, 0},
      {"[Bksp][Bksp][Enter]", 4, 0},
      {"[Down][Ctrl][Left][Ctrl][Right][Enter]", 2, 0},  // one column: both stay
      {"3[Enter]", 3, 0},                   // the digit n picks item n
      {"a[Enter]", 4, 0},                   // the next item with that initial
      {"aa[Enter]", 1, 0},                  // ... wrapping around
      {"B[Enter]", 2, 0},
      {"bb[Enter]", 5, 0},
      {"z[Enter]", 1, 1},                   // no item: the bell, the selection stays
      {"[Down]9[Enter]", 2, 1},
      {"[Alt][F1][Enter]", 1, 1},
  };
  for (const Case& c : cases) {
    Picked p = pick(fruit, 0, c.keys);
    EXPECT_EQ(p.choice, c.choice) << c.keys;
    EXPECT_EQ(p.bells, c.bells) << c.keys;
  }
  settings_.bell = false;
  EXPECT_EQ(pick(fruit, 0, "z[Enter]").bells, 0) << "the bell only sounds when the setting is on";
}

TEST_F(RunMenuTest, KeysOnAGridOfColumns) {
  // The widest item has 11 characters: 73 / 13 = 5 columns, rows 1-5,
  // 6-10 and 11.
  const MenuList grid = list_of({"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India",
                                 "Juliet-0123", "Kilo"});
  struct Case {
    const char* keys;
    int choice;
  };
  const Case cases[] = {
      {"[Down][Enter]", 6},
      {"[Down][Down][Down][Enter]", 1},        // row 2 holds nothing below item 6: row 0
      {"[Down][Down][Enter]", 11},
      {"[Right][Down][Down][Enter]", 2},       // column 1 of row 2 is empty: back to row 0
      {"[PgDn][Enter]", 11},
      {"[Right][PgDn][Enter]", 7},             // the last row has no column 1: the row above
      {"[Right][Up][Enter]", 7},               // Up from grid row 0 goes as PgDn
      {"[End][PgUp][Enter]", 1},
      {"[End][Up][Enter]", 6},
      {"[Ctrl][Right][Enter]", 5},
      {"[Down][Right][Ctrl][Left][Enter]", 6},
      {"[End][Ctrl][Right][Enter]", 11},       // the row ends early: the last item
      {"[Down][Ctrl][Right][Enter]", 10},
      {"[Right][Right][Right][Right][Right][Enter]", 6},  // Right runs on into the next row
      {"h[Enter]", 8},
      {"3[Enter]", 1},                         // no digit labels in this style
  };
  for (const Case& c : cases) EXPECT_EQ(pick(grid, 1, c.keys).choice, c.choice) << c.keys;
}

TEST_F(RunMenuTest, LayoutOfCountsAndWidths) {
  struct Case {
    const char* what;
    int count, width, style, row;
    int columns, grid_rows, shown, top, visible, screen_scroll;
  };
  const Case cases[] = {
      {"five of width 10 fill one row of six columns", 5, 10, 1, 2, 6, 1, 5, 2, 1, 0},
      {"thirteen of width 10: three rows", 13, 10, 1, 2, 6, 3, 13, 2, 3, 0},
      {"width 72 leaves one column", 12, 72, 1, 0, 1, 12, 12, 0, 12, 0},
      {"empty items: 36 columns", 100, 0, 1, 0, 36, 3, 100, 0, 3, 0},
      {"too many for 40 rows: the rest are dropped", 300, 30, 1, 0, 2, 40, 80, 0, 23, 0},
      {"style 0 is one column, at most 40 items", 300, 5, 0, 0, 1, 40, 40, 0, 23, 0},
      {"30 items from row 9 scroll inside 13 rows", 30, 7, 0, 9, 1, 30, 30, 9, 13, 0},
      {"three rows left: one visible row", 3, 7, 0, 22, 1, 3, 3, 22, 1, 0},
      {"two rows left: the screen moves up", 5, 7, 0, 23, 1, 5, 5, 18, 5, 5},
      {"the last row given: up as if no row were", 1, 7, 0, 24, 1, 1, 1, 22, 1, 2},
      {"no row given: the cursor row", 2, 7, 0, -1, 1, 2, 2, 6, 2, 0},
      {"a row off the screen: the cursor row", 2, 7, 0, 25, 1, 2, 2, 6, 2, 0},
  };
  for (const Case& c : cases) {
    MenuList l;
    for (int i = 0; i < c.count; ++i) l.items.push_back(std::string(size_t(c.width), 'x'));
    const MenuLayout m = menu_layout(l, c.style, c.row, 6);
    EXPECT_EQ(m.columns, c.columns) << c.what;
    EXPECT_EQ(m.grid_rows, c.grid_rows) << c.what;
    EXPECT_EQ(m.shown, c.shown) << c.what;
    EXPECT_EQ(m.top, c.top) << c.what;
    EXPECT_EQ(m.visible, c.visible) << c.what;
    EXPECT_EQ(m.screen_scroll, c.screen_scroll) << c.what;
    EXPECT_LE(m.bottom(), 24) << c.what;
    EXPECT_LE(m.column_of(m.columns - 1) + m.item_width, 78) << c.what << ": inside the frame";
    EXPECT_GE(m.first_column - (c.style == 0 ? 5 : 0), 1) << c.what;
  }
  // Items and a title longer than the frame holds are clamped.
  MenuList wide{std::string(100, 't'), {std::string(100, 'x')}};
  EXPECT_EQ(menu_layout(wide, 0, 0, 0).item_width, 72);
}

TEST_F(RunMenuTest, FrameLabelsAndHighlightInTheSettingsColours) {
  ConsoleState& s = con().state();
  s.foreground = 14;  // yellow on blue, as the settings command leaves them
  s.background = 1;
  s.attribute = 0x1E;
  const MenuList fruit = list_of({"Apple", "Banana", "Cherry"}, "Fruit");
  ASSERT_EQ(pick(fruit, 0, "[Down][Enter]", 3).choice, 2);
  // The frame from row 3 to row 7, columns 0 to 78, the title centred.
  EXPECT_EQ(row_text(3), "\xC9" + std::string(36, '\xCD') + "Fruit" + std::string(36, '\xCD') + "\xBB");
  EXPECT_EQ(row_text(7), "\xC8" + std::string(77, '\xCD') + "\xBC");
  const int text = 79 / 2 - 6 / 2 + 3;  // the widest item has 6 characters
  EXPECT_EQ(find_on_row(4, "(1)"), text - 5);
  EXPECT_EQ(find_on_row(4, "Apple"), text);
  EXPECT_EQ(find_on_row(5, "(2)"), text - 5);
  // The last highlight stays: item 2's label reversed, item 1's plain again.
  EXPECT_EQ(con().cell_attribute(5, text - 5), (14 & 7) * 16 + 1);
  EXPECT_EQ(con().cell_attribute(4, text - 5), 0x1E);
  EXPECT_EQ(con().cell_attribute(5, text), 0x1E) << "style 0 marks the label, not the text";
  // The cursor is on the line below the frame.
  EXPECT_EQ(s.cursor_row, 8);
  EXPECT_EQ(s.cursor_column, 0);

  // Other styles mark the text.
  ASSERT_EQ(pick(fruit, 1, "[Right][Right][Enter]", 10).choice, 3);
  const int third = 3 + 2 * (6 + 2);
  EXPECT_EQ(find_on_row(11, "Cherry"), third);
  EXPECT_EQ(con().cell_attribute(11, third), (14 & 7) * 16 + 1);
  EXPECT_EQ(con().cell_attribute(11, 3), 0x1E);
}

TEST_F(RunMenuTest, ALongListScrollsInsideItsFrame) {
  const MenuList l = numbered(30);
  // From row 9: the frame spans rows 9..23, items 1..13 on rows 10..22.
  struct Step {
    const char* keys;
    int choice;
    int first_shown;  // the item on row 10
    int last_shown;   // the item on row 22
  };
  const Step steps[] = {
      {"[Enter]", 1, 1, 13},
      {"[Down][Down][Down][Down][Down][Down][Down][Down][Down][Down][Down][Down][Down][Enter]", 14, 2, 14},
      {"[End][Enter]", 30, 18, 30},
      {"[End][Home][Enter]", 1, 1, 13},
      {"[Up][Enter]", 30, 18, 30},  // Up from the first row: the last row
      {"[End][Up][Up][Up][Up][Up][Up][Up][Up][Up][Up][Up][Up][Up][Enter]", 17, 17, 29},
  };
  for (const Step& st : steps) {
    con().scroll_window(0, 0, 0, 24, 79);
    ASSERT_EQ(pick(l, 0, st.keys, 9).choice, st.choice) << st.keys;
    auto item = [](int n) { return std::string("Item ") + (n < 10 ? "0" : "") + std::to_string(n); };
    EXPECT_NE(find_on_row(10, item(st.first_shown)), -1) << st.keys << ": " << row_text(10);
    EXPECT_NE(find_on_row(22, item(st.last_shown)), -1) << st.keys << ": " << row_text(22);
    EXPECT_EQ(row_text(23).substr(0, 1), "\xC8") << st.keys;
    EXPECT_EQ(row_text(24), "") << st.keys << ": nothing below the frame";
  }
}

TEST_F(RunMenuTest, NearTheBottomTheScreenMovesUpAndNothingPassesTheLastRow) {
  con().set_cursor(0, 0);
  con().put_text("first line");
  con().set_cursor(22, 0);
  con().put_text("last text");
  type("[Enter]");
  // Five items from the given row 24 (the 25th): the screen moves up by
  // 24 + 5 - 24 + 1 = 6 lines and the frame spans rows 18..24.
  ASSERT_EQ(run_menu(con(), settings_, numbered(5), 0, 24), 1);
  EXPECT_EQ(row_text(15), "last text") << "6 lines up, then one more for the line after the frame";
  EXPECT_EQ(row_text(17).substr(0, 1), "\xC9");
  EXPECT_EQ(row_text(23).substr(0, 1), "\xC8");
  EXPECT_EQ(row_text(24), "");
  for (int r = 0; r < 15; ++r) EXPECT_EQ(row_text(r).find("first line"), std::string::npos);
}

TEST_F(RunMenuTest, AnEmptyListDrawsNothing) {
  type("[Enter]");
  EXPECT_EQ(run_menu(con(), settings_, MenuList{"Nothing", {}}, 0, 3), kMenuEmpty);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row_text(r), "");
}

TEST_F(RunMenuTest, ChoiceTexts) {
  const MenuList l = list_of({"one", std::string(80, 'w')});
  EXPECT_EQ(menu_choice_text(l, 1), "one");
  EXPECT_EQ(menu_choice_text(l, 2), std::string(72, 'w')) << "as the menu showed it";
  EXPECT_EQ(menu_choice_text(l, kMenuEscape), "ESC");
  EXPECT_EQ(menu_choice_text(l, kMenuHelp), "HELP");
}

}  // namespace
}  // namespace marlin::testing
