/*
 * Checks the text made from screen memory, once taken directly and once as the file that
 * finish_console writes.
 */
#include "console/screen_capture.h"

#include <filesystem>
#include <fstream>

#include "console_fixture.h"

namespace marlin::testing {
namespace {

TEST_F(ConsoleTest, CaptureIsTwentyFiveUtf8LinesWithoutTrailingBlanks) {
  con().put_string_until_nul("Total  ");
  // Code page 437 bytes: three box characters and a smiley come out as UTF-8, while 0x00 counts as
  // a blank and is dropped.
  const uint8_t box[] = {0xC9, 0xCD, 0xBB, 0x01, 0x00, ' '};
  con().set_cursor(24, 0);
  con().put_text(box, sizeof box);
  std::string text = screen_capture_text(memory_, 0xB800);
  std::string want = "Total\n" + std::string(23, '\n') + "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x98\xba\n";
  EXPECT_EQ(text, want);

  HostConsoleSettings settings;
  settings.screen_file = root_ + "/screen.txt";
  finish_console(con(), settings);
  EXPECT_EQ(host_file("screen.txt"), want);
}

}  // namespace
}  // namespace marlin::testing
