// A menu in a real terminal: tmux gives the application a pseudo-terminal,
// types the cursor keys and Enter, and shows the frame, the moving highlight
// (gray behind black) and the stored choice.
#include <cstdlib>

#include "e2e_harness.h"
#include "tmux_driver.h"

namespace marlin::e2e {
namespace {

// The test assembles this block, runs it in a shell inside tmux and sends each key only after the
// pane shows the step before it. The choice made in the menu goes to PICK, which the block then
// fetches and writes beside "Picked:". Plain captures check the text, while escaped ones go
// through codes_before and gray_background to tell which item is highlighted.
const char kMenuApp[] = R"(
.section "MENUS.APP"
.block "MAIN"
        CONST v_pick
        CONST m_print
        CONST s_menus
        INT8 3
        MENU 3
        EOS
        CONST t_picked
        INT8 20
        INT8 1
        WRITE 3
        EOS
        CONST v_pick
        FETCH
        INT8 20
        INT8 10
        WRITE 3
        EOS
        WAITKEY
        EOS
        RET
v_pick:   .text "PICK"
m_print:  .text "PRINT"
s_menus:  .text "MENUS.APP"
t_picked: .text "Picked:"
.end
.menublock "PRINT"
        .menu 1 "Print to" "Screen" "Printer" "File"
.end
)";

// The SGR codes just before `text` on its line of an escaped capture.
std::string codes_before(const std::string& escaped_pane, const std::string& text) {
  // The first occurrence in the capture counts. A label that is not there gives an empty string,
  // which gray_background takes as not highlighted.
  size_t at = escaped_pane.find(text);
  if (at == std::string::npos) return {};
  size_t from = escaped_pane.rfind('\n', at);
  from = from == std::string::npos ? 0 : from + 1;
  size_t esc = escaped_pane.rfind("\x1b[", at);
  if (esc == std::string::npos || esc < from) return {};
  // Back over a run of sequences that touch each other.
  while (esc > from + 1) {
    size_t prev = escaped_pane.rfind("\x1b[", esc - 1);
    // For "\x1b[30m\x1b[47mScreen" the last sequence starts at 5 and the one before ends with its
    // m at 4; 4 + 1 is 5, so they touch and both are returned.
    if (prev == std::string::npos || prev < from || escaped_pane.find('m', prev) + 1 != esc) break;
    esc = prev;
  }
  return escaped_pane.substr(esc, at - esc);
}

bool gray_background(const std::string& codes) {
  return codes.find("47m") != std::string::npos || codes.find(";47") != std::string::npos ||
         codes.find("[47") != std::string::npos;
}

TEST_F(EndToEnd, MenuOnARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  assemble(kMenuApp, "MENUS");
  add_message_file("MENUS");
  link_runtime("MENUS");

  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  // The typed line itself shows "EXIT=$?", so the later wait for "EXIT=0" can match only what echo
  // prints.
  tmux.type_line("./MENUS; echo EXIT=$?");
  std::string pane = tmux.wait_for("Print to");
  ASSERT_FALSE(pane.empty());
  EXPECT_NE(pane.find("╔══════════════════════════════════Print to═══════════════════════════════════╗"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find("║  Screen   Printer  File"), std::string::npos) << pane;
  EXPECT_TRUE(gray_background(codes_before(tmux.pane(true), "Screen")))
      << "the first item is highlighted: " << ::testing::PrintToString(codes_before(tmux.pane(true), "Screen"));

  tmux.keys("Right");
  test_support::wait_until([&] { return gray_background(codes_before(tmux.pane(true), "Printer")); });
  // Both labels are judged on one capture, so the two checks see the same moment.
  const std::string escaped = tmux.pane(true);
  EXPECT_TRUE(gray_background(codes_before(escaped, "Printer"))) << ::testing::PrintToString(escaped);
  EXPECT_FALSE(gray_background(codes_before(escaped, "Screen"))) << ::testing::PrintToString(escaped);

  tmux.keys("Enter");
  pane = tmux.wait_for("Picked:");
  // "Picked:" fills columns 1 to 7 and the value starts at column 10, hence two blanks.
  EXPECT_NE(pane.find("Picked:  Printer"), std::string::npos) << pane;
  tmux.keys("q");
  pane = tmux.wait_for("EXIT=0");
  EXPECT_NE(pane.find("EXIT=0"), std::string::npos) << pane;
}

}  // namespace
}  // namespace marlin::e2e
