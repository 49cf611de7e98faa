// How a run on a real terminal ends when it does not end in order: once the
// alternate screen is gone, the shell's screen shows why (the last screen
// with its fatal message, then the reason from the standard error), and a
// termination signal or a closed terminal ends the run in order, its output
// file written out.
#include <signal.h>

#include "e2e_harness.h"
#include "tmux_driver.h"
#include "ways_out_programs.h"

namespace marlin::e2e {
namespace {

const char kWritesThenFails[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST word
        INT8 3
        INT8 5
        WRITE 3
        EOS
        BAD
word:   .text "on the screen before"
.end
)";

class TerminalWaysOut : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalWaysOut, FatalErrorStaysInSightAfterTheRun) {
  assemble(kWritesThenFails);
  add_message_file();
  link_runtime();
  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  tmux.type_line("clear; ./MARLIN; echo EXIT=$?");
  std::string pane = tmux.wait_for("EXIT=1");
  EXPECT_FALSE(tmux.alternate_on());
  size_t message = pane.find("Fatal error 0: an instruction has no function");
  size_t reason = pane.find("marlin: fatal error 0");
  EXPECT_NE(pane.find("on the screen before"), std::string::npos) << pane;
  ASSERT_NE(message, std::string::npos) << pane;
  ASSERT_NE(reason, std::string::npos) << pane;
  EXPECT_LT(message, reason) << "the reason follows the last screen:\n" << pane;
}

TEST_F(TerminalWaysOut, TerminationSignalEndsTheRunInOrder) {
  assemble(writes_then(erases_running_marker(kStatementLoop)));
  add_message_file();
  link_runtime();
  write(kRunningMarker, "");
  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  tmux.type_line("stty -g > modes.before; MARLIN_SCREEN=screen.txt ./MARLIN; echo EXIT=$?; stty -g > modes.after");
  // The run is in its loop once the marker is gone.
  ASSERT_TRUE(test_support::wait_until([&] { return !fs::exists(path(kRunningMarker)); }));
  ASSERT_TRUE(tmux.alternate_on());
  std::string shell_pid = tmux.run("display-message -p -t e2e '#{pane_pid}'");
  ASSERT_EQ(shell("kill -TERM $(pgrep -P " + shell_pid.substr(0, shell_pid.find('\n')) + ")"), 0);
  std::string pane = tmux.wait_for("EXIT=1");
  EXPECT_NE(pane.find("marlin: the run was ended by SIGTERM"), std::string::npos) << pane;
  EXPECT_FALSE(tmux.alternate_on());
  EXPECT_TRUE(kept_line_and_erase_notice(read("KEPT.TXT"))) << read("KEPT.TXT");
  EXPECT_EQ(read("screen.txt"), std::string(25, '\n'));
  tmux.type_line("cmp modes.before modes.after && echo MODES-SAME");
  tmux.wait_for("MODES-SAME");
}

// Closing the terminal hangs the run up (the kernel and the shell both send
// SIGHUP): it still ends in order.
TEST_F(TerminalWaysOut, ClosedTerminalEndsTheRunInOrder) {
  assemble(writes_then(erases_running_marker(kStatementLoop)));
  add_message_file();
  link_runtime();
  write(kRunningMarker, "");
  {
    Tmux tmux(dir_);
    ASSERT_FALSE(tmux.wait_for("$").empty());
    tmux.type_line("MARLIN_SCREEN=screen.txt ./MARLIN 2>reason.txt");
    ASSERT_TRUE(test_support::wait_until([&] { return !fs::exists(path(kRunningMarker)); }));
  }  // the server goes, and the terminal with it
  // The reason is the last thing the run writes.
  EXPECT_TRUE(test_support::wait_until([&] { return !read("reason.txt").empty(); }));
  EXPECT_EQ(read("screen.txt"), std::string(25, '\n'));
  EXPECT_TRUE(kept_line_and_erase_notice(read("KEPT.TXT"))) << read("KEPT.TXT");
  EXPECT_EQ(read("reason.txt"), "marlin: the run was ended by SIGHUP\n");
}

}  // namespace
}  // namespace marlin::e2e
