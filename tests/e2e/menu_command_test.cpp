// The menu command (opcode 153) in whole runs: menus from menu blocks (named
// with their section, or as a section of their own) and from menu files, the
// choice stored as an INTEGER in style 0 and as a TEXT otherwise, and what a
// missing or damaged menu and a row off the screen do.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// The statement runs, then PICK is shown in its column (INTEGER
// right-aligned, TEXT left) on row 24 (the 24th).
std::string menu_app(const std::string& statement) {
  return R"(
.section "MENUS.APP"
.block "MAIN"
)" + statement + R"(
        EOS
        CONST v_pick
        INT8 24
        INT8 1
        SHOW 8
        EOS
        RET
v_pick:  .text "PICK"
t_unset: .text "unset"
m_fruit: .text "FRUIT"
m_print: .text "PRINT"
m_bad:   .text "BAD"
m_nosuch: .text "NOSUCH"
m_file:  .text "COLOURS.MNU"
s_menus: .text "MENUS.APP"
s_other: .text "NOPE.APP"
r_five:  .integer 5
r_off:   .integer 26
.end
.menublock "FRUIT"
        .menu 0 "Fruit" "Apple" "Banana" "Cherry"
.end
.menublock "BAD"
        .byte 0, 1, 1
        .bytes "T"
        .word 40              ; forty items, but only one follows
        .byte 1
        .bytes "a"
.end
.section "PRINT"
.menublock "PRINT"
        .menu 1 "Print to" "Screen" "Printer" "File"
.end
)";
}

class MenuCommand : public EndToEnd {
 protected:
  RunResult run_menu_app(const std::string& statement, const std::string& keys) {
    assemble(menu_app(statement));
    add_message_file();
    link_runtime();
    return run("MARLIN", "", keys);
  }
  static std::string stored(const RunResult& r) { return r.line(23); }
};

// Style 0 from a block named with its section: the number, 0, -1.
const char kFruit[] = "        CONST v_pick\n        CONST m_fruit\n        CONST s_menus\n        MENU 1";
// Style 1 from a section of its own, at row 5.
const char kPrint[] = "        CONST v_pick\n        CONST m_print\n        CONST r_five\n        MENU 2";

TEST_F(MenuCommand, TheChoiceIsStoredByStyle) {
  struct Case {
    const char* statement;
    const char* keys;
    const char* shown;  // PICK as SHOW writes it
  };
  const Case cases[] = {
      {kFruit, "[Enter]", "         1"},
      {kFruit, "[Down][Down][Enter]", "         3"},
      {kFruit, "b[Enter]", "         2"},
      {kFruit, "3[Enter]", "         3"},
      {kFruit, "[ESC]", "         0"},
      {kFruit, "[F10]", "        -1"},
      {kPrint, "[Right][Enter]", "Printer"},
      {kPrint, "f[Enter]", "File"},
      {kPrint, "[ESC]", "ESC"},
      {kPrint, "[F10]", "HELP"},
  };
  for (const Case& c : cases) {
    RunResult r = run_menu_app(c.statement, c.keys);
    ASSERT_EQ(r.exit_code, 0) << c.keys << ": " << r.errors;
    EXPECT_EQ(stored(r), c.shown) << c.keys << "\n" << r.screen;
  }
  // The style 1 menu from row 5 (the fifth row): its frame starts there.
  RunResult r = run_menu_app(kPrint, "[Enter]");
  EXPECT_EQ(r.line(4).substr(0, 3), "╔") << r.screen;
  EXPECT_NE(r.line(4).find("Print to"), std::string::npos) << r.screen;
  EXPECT_NE(r.line(5).find("Screen"), std::string::npos) << r.screen;
}

TEST_F(MenuCommand, AMenuFile) {
  write("COLOURS.MNU", "Shades for the report\r\n\r\nrows Pick a colour\r\nRed\r\nGreen\r\nBlue\r\n\x1A" "junk\r\n");
  RunResult r = run_menu_app("        CONST v_pick\n        CONST m_file\n        MENU 0", "g[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(stored(r), "Green");
  EXPECT_NE(r.line(0).find("Pick a colour"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("junk"), std::string::npos) << r.screen;
}

TEST_F(MenuCommand, MissingAndDamagedMenusAndRowsOffTheScreen) {
  // No block, no section and no file of that name: fatal error 4.
  RunResult r = run_menu_app("        CONST v_pick\n        CONST m_nosuch\n        MENU 0", "[Enter]");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.errors.find("fatal error 4"), std::string::npos) << r.errors;
  // A section that does not exist, named with bit 0: fatal error 4.
  r = run_menu_app("        CONST v_pick\n        CONST m_fruit\n        CONST s_other\n        MENU 1", "[Enter]");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.errors.find("fatal error 4"), std::string::npos) << r.errors;

  // A menu file larger than the memory left: fatal error 58.
  write("COLOURS.MNU", "col T\n" + std::string(700 * 1024, 'x') + "\n");
  r = run_menu_app("        CONST v_pick\n        CONST m_file\n        MENU 0", "[Enter]");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.errors.find("fatal error 58"), std::string::npos) << r.errors;

  // A count that runs past the block: the run ends with the reason, and
  // nothing of the menu is drawn.
  r = run_menu_app("        CONST v_pick\n        CONST m_bad\n        CONST s_menus\n        MENU 1", "[Enter]");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.errors.find("the menu block BAD is damaged: item 10 of 40 runs past its end"), std::string::npos)
      << r.errors;
  EXPECT_EQ(r.screen.find("╔"), std::string::npos) << r.screen;

  // Row 26: ErrorCode 561, no menu, PICK unchanged.
  r = run_menu_app("        CONST v_pick\n        CONST t_unset\n        ASSIGN\n        EOS\n"
                   "        CONST v_pick\n        CONST m_fruit\n        CONST s_menus\n        CONST r_off\n        MENU 3",
                   "[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_NE(r.screen.find("The row must be from 1 to 25"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("Fruit"), std::string::npos) << r.screen;
  EXPECT_EQ(stored(r), "unset");
}

}  // namespace
}  // namespace marlin::e2e
