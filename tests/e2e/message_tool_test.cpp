// marlin-msg as a user runs it.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// The listing is fed straight back to the build, so a message that either direction loses or
// changes shows up as a difference between the two binary files.
TEST_F(EndToEnd, MessageFileListsBackToItsSourceAndBuildsTheSameBytes) {
  std::string source = source_ + "/app/messages.txt";
  ASSERT_EQ(shell("'" + program("marlin-msg") + "' list '" + program("MARLIN.MSG") + "' >listing.txt"), 0);
  ASSERT_EQ(shell("'" + program("marlin-msg") + "' build listing.txt -o AGAIN.MSG"), 0) << read("err.txt");
  EXPECT_EQ(read("AGAIN.MSG"), read(program("MARLIN.MSG")));  // an absolute path reads as it stands
  // Equal bytes say nothing about how the listing looks, so this pins its form: number, one blank,
  // then the text with $1 left unfilled.
  EXPECT_NE(read("listing.txt").find("20 Variable $1 does not exist\n"), std::string::npos);
}

TEST_F(EndToEnd, MessageToolRefusesBadSourcesWithOneLine) {
  struct Case {
    const char* source;
    const char* reason;
  } cases[] = {
      {"5 not an index number\n", "line 1: message 5 is not in the message index"},
      {"93 first\n93 again\n", "line 2: message 93 is given twice (first on line 1)"},
      {"93 a\n+ b\n", "line 1: its second line would take the record of message 2038"},
      {"+ orphan\n", "line 1: a second line must follow its message directly"},
      {"x1 text\n", "line 1: expected a message number"},
  };
  // Position in the index decides the third case: the record after message 93 belongs to 2038, so
  // "+ b" has nowhere to go.
  for (const Case& c : cases) {
    write("bad.txt", c.source);
    EXPECT_EQ(shell("'" + program("marlin-msg") + "' build bad.txt"), 1) << c.source;
    std::string err = read("err.txt");
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // Exactly one newline means the reason came alone, with no second complaint or usage text
    // after it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(shell("'" + program("marlin-msg") + "' --help"), 0);
  EXPECT_EQ(shell("'" + program("marlin-msg") + "' list missing.MSG"), 1);
}

TEST_F(EndToEnd, ASecondLineIsShownBelowItsMessage) {
  // -20 is followed in the index by unused positions, so it may have a second line.
  write("two.txt", "-20 First line\n+ second line, $1 as it stands\n30000 No function\n");
  ASSERT_EQ(shell("'" + program("marlin-msg") + "' build two.txt -o MARLIN.MSG"), 0) << read("err.txt");
  ASSERT_EQ(shell("'" + program("marlin-msg") + "' list MARLIN.MSG"), 0);
  // The whole output is compared, so an extra line or a filled-in $1 fails too.
  EXPECT_EQ(read("out.txt"), "-20 First line\n+ second line, $1 as it stands\n30000 No function\n");
}

}  // namespace
}  // namespace marlin::e2e
