#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console_fixture.h"

namespace marlin::testing {
namespace {

// The environment variables of a headless run, end to end through the
// devices a run builds from them.
TEST_F(ConsoleTest, HeadlessRunFromTheEnvironment) {
  std::ofstream(root_ + "/keys.txt") << "y[Enter]\n";
  setenv("MARLIN_HEADLESS", "1", 1);
  setenv("MARLIN_KEYS", (root_ + "/keys.txt").c_str(), 1);
  setenv("MARLIN_SCREEN", (root_ + "/screen.txt").c_str(), 1);
  setenv("MARLIN_PRINTER", (root_ + "/printer.txt").c_str(), 1);
  HostConsoleSettings settings = host_console_settings_from_environment();
  EXPECT_TRUE(settings.headless);
  {
    HostConsoleDevices devices(settings);
    EXPECT_EQ(devices.terminal(), nullptr);
    Console con(ConsoleDevices{memory_, devices.display(), devices.keyboard(), devices.printer(), *files_, clock_});
    con.state().to_printer = 1;
    con.put_string_until_nul("Report");
    con.new_line();
    con.message("Continue? ");
    EXPECT_EQ(con.read_key(), 'y');
    EXPECT_EQ(con.read_key(), keys::kEnter);
    finish_console(con, settings);
  }
  for (const char* v : {"MARLIN_HEADLESS", "MARLIN_KEYS", "MARLIN_SCREEN", "MARLIN_PRINTER"}) unsetenv(v);
  EXPECT_EQ(host_file("screen.txt"), "Report\nContinue?\n" + std::string(23, '\n'));
  EXPECT_EQ(host_file("printer.txt"), "Report\r\n");
}

}  // namespace
}  // namespace marlin::testing
