/*
 * Checks the code page 437 tables in both directions: bytes to the glyphs shown on the terminal,
 * and typed characters back to bytes. Known glyphs are compared first, then loops over the byte
 * range check that the functions agree with each other.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace marlin::platform {
namespace {

TEST(Cp437, GlyphsOfBoxDrawingControlBytesAndTheHouse) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {201, "╔"}, {205, "═"}, {187, "╗"}, {186, "║"}, {200, "╚"}, {188, "╝"},
      {179, "│"}, {196, "─"}, {218, "┌"}, {217, "┘"}, {197, "┼"}, {219, "█"},
      {1, "☺"},   {7, "•"},   {8, "◘"},   {9, "○"},   {10, "◙"},  {13, "♪"},
      {27, "←"},  {31, "▼"},  {127, "⌂"}, {0, " "},   {'A', "A"}, {130, "é"},
      {225, "ß"}, {227, "π"}, {248, "°"}, {255, "\u00A0"},
  };
  // The cast prints the byte as a number; a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(cp437_utf8(c.byte), c.utf8) << int(c.byte);
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  // Byte 0 shows as a blank, as byte 32 does, so starting at 0 would repeat a glyph.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437_code_point(uint8_t(b));
    EXPECT_GE(cp, 0x20u) << b;  // never a control character on the terminal
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    std::string utf8;
    append_utf8(utf8, cp);
    EXPECT_EQ(cp437_utf8(uint8_t(b)), utf8) << b;
  }
}

TEST(Cp437, TypedCharactersMapBackOnlyWhenPrintable) {
  for (int b = 0x20; b < 256; ++b) {
    // 0x7F shows as the house, which does not map back, as checked below.
    if (b == 0x7F) continue;
    EXPECT_EQ(cp437_from_code_point(cp437_code_point(uint8_t(b))), uint8_t(b)) << b;
  }
  EXPECT_EQ(cp437_from_code_point(U'☺'), std::nullopt);
  EXPECT_EQ(cp437_from_code_point(U'⌂'), std::nullopt);
  EXPECT_EQ(cp437_from_code_point(U'€'), std::nullopt);
  // The bytes are 201, 205 and 187, so each becomes one three-byte UTF-8 glyph.
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB"), "╔═╗");
}

}  // namespace
}  // namespace marlin::platform
