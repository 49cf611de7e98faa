/*
 * Checks the two ways a menu comes in: parse_menu_block reads the binary block that block() builds
 * byte for byte, and parse_menu_file reads plain text handed over by bytes(). A block that breaks
 * off gives no menu but a problem text, while a text file without a keyword line gives an empty
 * menu. Both readers stop at 300 items.
 */
#include "console/pick_lists/menu_sources.h"

#include <gtest/gtest.h>

namespace marlin {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A menu block as the assembler lays it out: byte 0, the style, the title
// with its length byte, the count word, the items with their length bytes,
// padded to a paragraph.
std::vector<uint8_t> block(uint8_t style, std::string_view title, std::vector<std::string> items,
                           int count = -1) {
  // Title and item lengths go into one byte each, so strings given here must stay within 255
  // characters.
  std::vector<uint8_t> b = {0, style, uint8_t(title.size())};
  b.insert(b.end(), title.begin(), title.end());
  // A negative count means the true number of items. Another value puts a false count in the
  // block, low byte first: 9999 is stored as 0x0F, 0x27.
  const uint16_t n = uint16_t(count < 0 ? int(items.size()) : count);
  b.push_back(uint8_t(n & 0xFF));
  b.push_back(uint8_t(n >> 8));
  for (const std::string& i : items) {
    b.push_back(uint8_t(i.size()));
    b.insert(b.end(), i.begin(), i.end());
  }
  while (b.size() % 16) b.push_back(0);
  return b;
}

TEST(MenuBlock, ReadsStyleTitleAndItems) {
  MenuBlockResult r = parse_menu_block(block(1, "Print to", {"Screen", "Printer", ""}));
  ASSERT_TRUE(r.menu) << r.problem;
  EXPECT_EQ(r.menu->style, 1);
  EXPECT_EQ(r.menu->list.title, "Print to");
  EXPECT_EQ(r.menu->list.items, (std::vector<std::string>{"Screen", "Printer", ""}));

  // A count above 300 takes the first 300 items, and only those must fit.
  std::vector<std::string> many(300, "x");
  r = parse_menu_block(block(0, "", many, 9999));
  ASSERT_TRUE(r.menu) << r.problem;
  EXPECT_EQ(r.menu->list.items.size(), 300u);
}

TEST(MenuBlock, DamagedBlocksGiveNothing) {
  std::vector<uint8_t> long_item = block(0, "T", {"abc"});
  // Byte 6 follows the three header bytes, the one-letter title and the two count bytes; a length
  // of 200 cannot fit in a block padded to 16 bytes.
  long_item[6] = 200;  // the item's length runs past the block
  std::vector<uint8_t> short_title = {0, 0, 40, 'a', 'b'};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"shorter than its header", {0, 1}},
      {"a title past the end", short_title},
      {"no room for the count", {0, 0, 1, 'x'}},
      {"a count past the end", block(0, "T", {"a", "b"}, 40)},
      {"an item past the end", long_item},
  };
  // The count of 40 has to be this large: after a and b come six padding zeros, which can be read
  // as six empty items, so a count of 8 would still fit.
  for (const Case& c : cases) {
    MenuBlockResult r = parse_menu_block(c.bytes);
    EXPECT_FALSE(r.menu) << c.what;
    EXPECT_FALSE(r.problem.empty()) << c.what;
  }
}

TEST(MenuFile, LinesAfterTheKeywordLineAreItems) {
  struct Case {
    const char* what;
    std::string text;
    int style;
    std::string title;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"col: style 0, the title after the first space", "columns Main menu\r\nAdd\r\nList\r\n", 0, "Main menu",
       {"Add", "List"}},
      {"row: style 1, any letter case, leading blanks", "   ROWS  Pick\nOne\nTwo", 1, " Pick", {"One", "Two"}},
      {"lines before the keyword are skipped", "title\nnotes\ncol\nA\n", 0, "", {"A"}},
      {"empty lines are skipped, CR and LF both end lines", "col T\r\r\n\nA\rB\n\n", 0, "T", {"A", "B"}},
      {"Ctrl-Z ends the file", "col T\nA\nB\x1A" "C\n", 0, "T", {"A", "B"}},
      {"no keyword line: no items", "Add\nList\n", 0, "", {}},
      {"the keyword counts only as a line's first word", "a col\nX\n", 0, "", {}},
  };
  for (const Case& c : cases) {
    ParsedMenu m = parse_menu_file(bytes(c.text));
    EXPECT_EQ(m.style, c.style) << c.what;
    EXPECT_EQ(m.list.title, c.title) << c.what;
    EXPECT_EQ(m.list.items, c.items) << c.what;
  }
}

TEST(MenuFile, LongLinesAndManyLinesAreCut) {
  // The 402 lines after the keyword line are the long one, next and 400 times item. 300 are kept,
  // and next in second place shows that the 500 characters cut off do not become an item.
  std::string text = "col T\n" + std::string(1500, 'x') + "\nnext\n";
  for (int i = 0; i < 400; ++i) text += "item\n";
  ParsedMenu m = parse_menu_file(bytes(text));
  ASSERT_EQ(m.list.items.size(), 300u);
  EXPECT_EQ(m.list.items[0], std::string(1000, 'x')) << "the rest of a long line is dropped";
  EXPECT_EQ(m.list.items[1], "next");
}

}  // namespace
}  // namespace marlin
