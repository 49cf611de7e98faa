/*
 * Runs HostPrinter against a real file and a real shell command in a scratch directory, then
 * compares the bytes that arrived once the printer's scope has ended.
 */
#include "platform/printer.h"

#include "temp_tree.h"

namespace marlin::platform {
namespace {

class PrinterTest : public testing::TempTree {};

TEST_F(PrinterTest, AppendsToAFileOpenedAtTheFirstByte) {
  write_file("PRN.TXT", "old\n");
  {
    HostPrinter p(host("PRN.TXT"));
    EXPECT_TRUE(p.put('A'));
    const uint8_t rest[] = {'\r', '\n', 0x0C, 0xB3};
    EXPECT_TRUE(p.write(rest));
  }
  EXPECT_EQ(read_file("PRN.TXT"), "old\nA\r\n\x0c\xb3");

  { HostPrinter idle(host("NEVER.TXT")); }
  // Constructing and destroying a printer without output must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(host("NEVER.TXT")));
}

TEST_F(PrinterTest, PipesToACommand) {
  {
    HostPrinter p("|cat > '" + host("OUT.TXT") + "'");
    const uint8_t text[] = {'l', 'i', 'n', 'e', '\n'};
    EXPECT_TRUE(p.write(text));
  }  // the destructor waits for the command
  EXPECT_EQ(read_file("OUT.TXT"), "line\n");
}

TEST_F(PrinterTest, ASinkThatCannotOpenIsAPrinterNotReady) {
  HostPrinter p(host("no/such/dir/PRN.TXT"));
  // This result is not checked: the error is required from the put after the flush.
  p.put('x');
  p.flush();
  EXPECT_EQ(p.put('y').error, kDosFailOnCriticalError);
}

}  // namespace
}  // namespace marlin::platform
