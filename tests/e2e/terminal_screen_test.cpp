// What the terminal shows around a run: the shell's screen back after it
// (the last screen kept only when asked), a 24-row terminal running the
// 25-row screen through a view, and, with no terminal, the last screen on
// standard output.
#include "e2e_harness.h"
#include "tmux_driver.h"

namespace marlin::e2e {
namespace {

// TOP-ROW on the first row, BOTTOM-ROW on the 24th, the cursor left at the
// start of the last row; one key ends the run.
std::string top_and_bottom_then_a_key() {
  std::string code = "\n.section \"MARLIN.APP\"\n.block \"MARLIN\"\n";
  for (int row = 1; row <= 24; ++row)
    code += std::string("        CONST ") + (row == 1 ? "top" : row == 24 ? "bottom" : "filler") +
            "\n        WRITE 1\n        EOS\n";
  code += "        WAITKEY\n        EOS\n        RET\n";
  code += "top:    .text \"TOP-ROW\"\nfiller: .text \"-\"\nbottom: .text \"BOTTOM-ROW\"\n.end\n";
  return code;
}

class TerminalScreen : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    assemble(top_and_bottom_then_a_key());
    add_message_file();
    link_runtime();
  }
};

TEST_F(TerminalScreen, TheShellsScreenComesBackAndTheLastScreenStaysOnlyWhenAsked) {
  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    tmux.type_line("clear; echo SHELL-SCREEN-MARKER; " + std::string(keep ? "MARLIN_KEEP_SCREEN=1 " : "") +
                   "./MARLIN; echo EXIT=$?");
    tmux.wait_for("TOP-ROW");
    tmux.keys("x");
    std::string pane = tmux.wait_for("EXIT=0");
    EXPECT_FALSE(tmux.alternate_on());
    EXPECT_NE(pane.find("SHELL-SCREEN-MARKER"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("TOP-ROW") != std::string::npos, keep) << pane;
    if (keep) {
      EXPECT_LT(pane.find("TOP-ROW"), pane.find("BOTTOM-ROW")) << pane;
      EXPECT_LT(pane.find("BOTTOM-ROW"), pane.find("EXIT=0")) << pane;
    }
  }
}

TEST_F(TerminalScreen, TwentyFourRowsRunTheApplicationKeepingTheCursorRowInSight) {
  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  tmux.resize(80, 24);
  tmux.type_line("./MARLIN; echo EXIT=$?");
  std::string pane = tmux.wait_for("BOTTOM-ROW");
  EXPECT_EQ(pane.find("needs a terminal"), std::string::npos) << pane;
  // The cursor is on the screen's last row: the view shows rows 2 to 25.
  EXPECT_EQ(pane.find("TOP-ROW"), std::string::npos) << pane;
  tmux.keys("x");
  tmux.wait_for("EXIT=0");
}

TEST_F(TerminalScreen, KeysTypedWhileTheTooSmallNoticeShowsAreThrownAway) {
  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  tmux.resize(80, 23);
  tmux.type_line("./MARLIN; echo EXIT=$?");
  ASSERT_TRUE(tmux.wait_for_alternate_screen());
  tmux.wait_for("needs a terminal of 80 columns and 24 rows");
  const int run = tmux.foreground_pid();
  ASSERT_GT(run, 0);
  const long long before = Tmux::bytes_read_by(run);
  tmux.keys("x");
  // The run has read the key (and, seeing the notice, thrown it away).
  EXPECT_TRUE(test_support::wait_until([&] { return Tmux::bytes_read_by(run) > before; }));
  EXPECT_TRUE(tmux.alternate_on()) << "the key reached the application";
  tmux.resize(80, 24);
  tmux.wait_for("BOTTOM-ROW");
  EXPECT_TRUE(tmux.alternate_on());
  tmux.keys("y");
  tmux.wait_for("EXIT=0");
}

// With no terminal and no capture file, what the application showed last
// goes to standard output (SALES | less, SALES > out.txt).
TEST_F(EndToEnd, HeadlessRunWritesItsLastScreenToStandardOutput) {
  assemble(top_and_bottom_then_a_key());
  add_message_file();
  link_runtime();
  write("keys.txt", "x");
  ASSERT_EQ(shell("MARLIN_KEYS=keys.txt ./MARLIN"), 0) << read("err.txt");
  std::string expected = "TOP-ROW\n";
  for (int row = 2; row < 24; ++row) expected += "-\n";
  EXPECT_EQ(read("out.txt"), expected + "BOTTOM-ROW\n");
  // A capture file named takes it instead.
  ASSERT_EQ(shell("MARLIN_KEYS=keys.txt MARLIN_SCREEN=screen.txt ./MARLIN"), 0);
  EXPECT_EQ(read("out.txt"), "");
}

}  // namespace
}  // namespace marlin::e2e
