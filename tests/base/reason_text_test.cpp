/*
 * Checks that control bytes come out as visible hex escapes while printable text and well-formed
 * UTF-8 pass unchanged, and that the by-line variant keeps line feeds.
 */
#include "base/reason_text.h"

#include <gtest/gtest.h>

namespace marlin {
namespace {

TEST(ReasonText, ControlBytesAreShownEscapedAndTextStays) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The string holding a nul needs its length (3 + 1 + 4 = 8), or it would end at the nul. The
  // split literal keeps the 2 of 2J from being read as another hex digit.
  const Case cases[] = {
      {"plain C:\\DATA\\X.TXT", "plain C:\\DATA\\X.TXT"},
      {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
      {"title \x1b]0;owned\x07", "title \\x1b]0;owned\\x07"},
      {"split\rline\nand\ttab", "split\\x0dline\\x0aand\\x09tab"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80"},  // UTF-8 text stays
      {"csi \x9b" "2J", "csi \\x9b2J"},                            // a lone C1 byte
      {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},                            // C1 as UTF-8
      {"cut \xe2\x94", "cut \\xe2\\x94"},                          // a sequence cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_control_bytes(c.in), c.out) << c.out;
}

TEST(ReasonText, LinesKeepTheirEnds) {
  // Only the line feed counts as a line end: the carriage return before it is escaped.
  EXPECT_EQ(escape_control_bytes_by_line("a: \x1b[H\nb: \r\n"), "a: \\x1b[H\nb: \\x0d\n");
  EXPECT_EQ(escape_control_bytes_by_line("no end \x07"), "no end \\x07");
}

}  // namespace
}  // namespace marlin
