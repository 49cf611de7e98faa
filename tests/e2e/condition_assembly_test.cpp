// marlin-asm compiles condition texts with the runtime's condition compiler.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

std::string program_with(const std::string& condition) {
  return ".section \"APP\"\n.block \"MAIN\"\n        STATS 0 {\n            .where \"" + condition +
         "\"\n        }\n        RET\n.end\n";
}

TEST_F(EndToEnd, ConditionTextsCompileIntoTheBlock) {
  assemble(program_with("N = 5 AND NAME IN (a, \\\"b c\\\") AND LIMIT = 3"), "W");
  ASSERT_EQ(shell("'" + program("marlin-dis") + "' W.APD"), 0) << read("err.txt");
  std::string listing = read("out.txt");
  EXPECT_NE(listing.find("STATS 0x00 limit {"), std::string::npos) << listing;
  // One IN list of two texts; the item N = 5 as column, type context,
  // separator, constant and =.
  EXPECT_NE(listing.find(".byte 1, 0, 2, 6, 0, 97, 0, 98, 32, 99, 0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("234, 156, 255, 101"), std::string::npos) << listing;

  write("bad.asm", program_with("N NOT > 5"));
  EXPECT_EQ(shell("'" + program("marlin-asm") + "' -o BAD bad.asm"), 1);
  EXPECT_NE(read("err.txt").find("bad.asm:4:"), std::string::npos) << read("err.txt");
  EXPECT_NE(read("err.txt").find("does not compile"), std::string::npos) << read("err.txt");
}

}  // namespace
}  // namespace marlin::e2e
