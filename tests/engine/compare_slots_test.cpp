/*
 * Checks the ordering of two stored slots for each column type in the table, nulls included. Small
 * builders lay out the raw bytes of a slot, and one table pairs such slots with the expected
 * result. Text pairs of equal length go through the general comparison and the text-only one,
 * which must agree.
 */
#include "engine/compare_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/little_endian.h"

namespace marlin {
namespace {

std::vector<uint8_t> i32(int32_t v) {
  std::vector<uint8_t> b(4);
  put_le32(b.data(), uint32_t(v));
  return b;
}
std::vector<uint8_t> real(float f) {
  std::vector<uint8_t> b(4);
  put_le_float(b.data(), f);
  return b;
}
std::vector<uint8_t> dbl(double d) {
  std::vector<uint8_t> b(8);
  put_le_double(b.data(), d);
  return b;
}
// Sets the two halves of a double directly, low word first in memory, to reach bit patterns that
// are awkward to write as decimal numbers.
std::vector<uint8_t> dbl_bits(uint32_t high, uint32_t low) {
  std::vector<uint8_t> b(8);
  put_le32(b.data(), low);
  put_le32(b.data() + 4, high);
  return b;
}
// The words run from least to most significant: 9999,0,0,0 sorts below 0,1,0,0.
std::vector<uint8_t> cur(int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
  std::vector<uint8_t> b(8);
  int16_t w[4] = {w0, w1, w2, w3};
  for (int i = 0; i < 4; ++i) put_le16(b.data() + 2 * i, uint16_t(w[i]));
  return b;
}
// The terminating zero is left out, so the slot is exactly as long as the text.
std::vector<uint8_t> txt(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
// The marker fills the first four bytes, so n must be at least 4. As an integer it is the largest
// value and sorts last by itself. In a double it is only the low word: read as a number the slot
// would be tiny, yet it must sort after 1e300.
std::vector<uint8_t> null_slot(size_t n) {
  std::vector<uint8_t> b(n, 0);
  put_le32(b.data(), 0x7FFFFFFF);
  return b;
}

// Some results differ from a plain comparison. Text bytes order as signed, so 0x84 precedes "A";
// "a" folds to 0x41, so the grave accent, 0x60, follows it. The lowest bit of a double does not
// count: low words 0x10 and 0x11 are equal. Under a negative high word the larger low word means
// the smaller number.
TEST(compare_slots, OrderOfEveryType) {
  struct Case {
    const char* what;
    int16_t type;
    std::vector<uint8_t> a, b;
    int result;
  } cases[] = {
      {"integer", 1, i32(-5), i32(3), kFirstLess},
      {"date", 4, i32(2191090), i32(2180133), kFirstGreater},
      {"integer null after the largest", 1, i32(999999999), null_slot(4), kFirstLess},
      {"two nulls", 5, null_slot(4), null_slot(4), kSlotsEqual},
      {"real -1.0 < -0.5", 2, real(-1.0f), real(-0.5f), kFirstLess},
      {"real -0.5 < 2", 2, real(-0.5f), real(2.0f), kFirstLess},
      {"real null last", 2, null_slot(4), real(1e30f), kFirstGreater},
      {"double", 7, dbl(-2.0), dbl(-1.5), kFirstLess},
      {"double low words unsigned", 7, dbl_bits(0x40000000, 0x00000010), dbl_bits(0x40000000, 0xF0000000),
       kFirstLess},
      {"double marker bit ignored", 7, dbl_bits(0x40000000, 0x10), dbl_bits(0x40000000, 0x11), kSlotsEqual},
      {"double negative low words reversed", 7, dbl_bits(0xC0000000, 0x10), dbl_bits(0xC0000000, 0x20),
       kFirstGreater},
      {"double null last", 7, null_slot(8), dbl(1e300), kFirstGreater},
      {"currency high digit decides", 6, cur(9999, 0, 0, 0), cur(0, 1, 0, 0), kFirstLess},
      {"currency negative", 6, cur(-1, 0, 0, 0), cur(0, 0, 0, 0), kFirstLess},
      {"text case folded", 3, txt("abcd"), txt("ABCD"), kSlotsEqual},
      {"text", 3, txt("ABCD"), txt("ABCE"), kFirstLess},
      {"text high bytes first", 3, txt("\x84"), txt("A"), kFirstLess},
      {"text grave accent after lower-case a", 3, txt("`"), txt("a"), kFirstGreater},
      {"text decided in the second word", 3, txt("ABCDEFGHIJK1"), txt("ABCDEFGHIJK2"), kFirstLess},
      {"text folded first word, decided after", 3, txt("abcdefghIJKz"), txt("ABCDEFGHIJKA"), kFirstGreater},
      {"text folded equal over two words", 3, txt("abcdefghijklmnop"), txt("ABCDEFGHIJKLMNOP"), kSlotsEqual},
      {"text case differs in a word, decided by its last byte", 3, txt("ABCDEFGHijkl"), txt("abcdefghIJKM"),
       kFirstLess},
      {"text case differs early, decided later in the word", 3, txt("aBCDEFGZ"), txt("ABCDEFGY"), kFirstGreater},
      {"text null last", 3, txt("ZZZZZZZZZZZZ"), null_slot(12), kFirstLess},
      {"note shorter blank rest", 8, txt("AB"), txt("AB  "), kSlotsEqual},
      {"note longer with text", 8, txt("ABC"), txt("AB"), kFirstGreater},
      {"note control rest", 8, txt("AB"), txt("AB\x01"), kSlotsEqual},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_slots(c.type, c.a, c.b), c.result) << c.what;
    // The text-only function takes a single length for both slots, so pairs of unequal size cannot
    // be passed to it.
    if (c.type == 3 && c.a.size() == c.b.size())
      EXPECT_EQ(compare_text_slots(c.a.data(), c.b.data(), c.a.size()), c.result) << c.what;
  }
}

}  // namespace
}  // namespace marlin
