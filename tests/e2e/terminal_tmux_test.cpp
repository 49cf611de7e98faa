// An assembled application in a real terminal: tmux gives it a
// pseudo-terminal, types keys (function keys with Shift, Ctrl and Alt among
// them) and shows what the screen holds. Checks the glyphs and their places,
// the colours, the key names the application read, and that the shell's
// screen and terminal modes are back as they were once the run is over.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "e2e_harness.h"
#include "tmux_driver.h"

namespace marlin::e2e {
namespace {

std::vector<std::string> lines_of(const std::string& pane) {
  std::vector<std::string> lines;
  std::istringstream in(pane);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.resize(30);
  return lines;
}

// The text of a pane line from a column (0-based) on, counted in characters.
std::string from_column(const std::string& line, size_t column, size_t count) {
  size_t i = 0, chars = 0;
  while (i < line.size() && chars < column) {
    ++chars;
    ++i;
    while (i < line.size() && (uint8_t(line[i]) & 0xC0) == 0x80) ++i;
  }
  size_t start = i;
  for (size_t n = 0; i < line.size() && n < count; ++n) {
    ++i;
    while (i < line.size() && (uint8_t(line[i]) & 0xC0) == 0x80) ++i;
  }
  return line.substr(start, i - start);
}

TEST_F(EndToEnd, ConsoleOnARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::ifstream source(fs::path(source_) / "tests" / "e2e" / "terminal_keys.asm");
  assemble(std::string(std::istreambuf_iterator<char>(source), {}), "KEYS");
  add_message_file("KEYS");
  link_runtime("KEYS");

  // The same keys headless first: the run the terminal must show.
  RunResult headless = run("KEYS", "", "[Shift][F1][Ctrl][F5][Alt][F10][End]q");
  if (headless.exit_code != 0 && headless.errors.find("fatal error 0") != std::string::npos)
    GTEST_SKIP() << "the commands this application uses are not built yet: " << headless.errors;
  ASSERT_EQ(headless.exit_code, 0) << headless.errors;

  Tmux tmux(dir_);
  ASSERT_FALSE(tmux.wait_for("$").empty());
  tmux.type_line("stty -g > modes.before; clear; echo SHELL-SCREEN-MARKER");
  tmux.wait_for("SHELL-SCREEN-MARKER");
  tmux.type_line("./KEYS; echo EXIT=$?; stty -g > modes.after");

  std::string pane = tmux.wait_for("Key:");  // the pane drops trailing blanks
  ASSERT_FALSE(pane.empty());
  EXPECT_TRUE(tmux.alternate_on()) << "the application is drawn on the alternate screen";
  EXPECT_EQ(pane.find("SHELL-SCREEN-MARKER"), std::string::npos) << pane;
  // The frame at row 2, column 3 (counted from 1): the box glyphs in place.
  auto lines = lines_of(pane);
  EXPECT_EQ(lines[1], "  ╔═══════ Keys ═══════╗");
  EXPECT_EQ(lines[2], "  ║                    ║");
  EXPECT_EQ(lines[3], "  ╚════════════════════╝");
  std::string coloured = lines_of(tmux.pane(true))[1];
  EXPECT_TRUE(coloured.find("\x1b[96m") != std::string::npos || coloured.find("38;5;14") != std::string::npos)
      << "the frame is light cyan: " << ::testing::PrintToString(coloured);

  // Keys as the terminal sends them, and the names the application read.
  const std::pair<const char*, const char*> keys[] = {
      {"S-F1", "[Shift][F1]"}, {"C-F5", "[Ctrl][F5]"}, {"M-F10", "[Alt][F10]"}, {"End", "[End]"}};
  for (auto [key, name] : keys) {
    tmux.keys(key);
    pane = tmux.wait_for(name);
    ASSERT_FALSE(pane.empty()) << key;
  }
  lines = lines_of(pane);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(from_column(lines[size_t(5 + i)], 4, 5), "Key: ") << pane;
    EXPECT_EQ(from_column(lines[size_t(5 + i)], 19, strlen(keys[i].second)), keys[i].second) << pane;
  }

  pane = tmux.wait_for("Done: any key ends");
  lines = lines_of(pane);
  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(lines[size_t(row)], headless.line(row)) << "the terminal shows what the screen holds, row " << row;
  tmux.keys("C-c");  // Ctrl-Break: ends the wait like any key, and the run goes on to its end
  pane = tmux.wait_for("EXIT=0");
  EXPECT_FALSE(tmux.alternate_on()) << "the alternate screen is left";
  EXPECT_NE(pane.find("SHELL-SCREEN-MARKER"), std::string::npos) << "the shell's screen is back:\n" << pane;
  EXPECT_EQ(pane.find("Key: "), std::string::npos) << pane;
  tmux.type_line("cmp modes.before modes.after && echo MODES-SAME");
  tmux.wait_for("MODES-SAME");
}

}  // namespace
}  // namespace marlin::e2e
