/*
 * Pins the byte-to-byte upper and lower case mappings for plain letters, for accented letters
 * above 127 and for the special byte 255.
 */
#include "values/character_case.h"

#include <gtest/gtest.h>

namespace marlin {
namespace {

TEST(CharacterCase, PlainLettersMoveBy32AndOthersStay) {
  EXPECT_EQ(pc_upper('a'), 'A');
  EXPECT_EQ(pc_upper('z'), 'Z');
  EXPECT_EQ(pc_lower('A'), 'a');
  EXPECT_EQ(pc_lower('Z'), 'z');
  // The bytes '@', '[', '`' and '{' lie directly beside the letter ranges, so a range that is one
  // too wide fails here.
  for (uint8_t c : {uint8_t('0'), uint8_t('@'), uint8_t('['), uint8_t('`'), uint8_t('{'), uint8_t(128), uint8_t(166),
                    uint8_t(200)}) {
    EXPECT_EQ(pc_upper(c), c) << int(c);
    EXPECT_EQ(pc_lower(c), c) << int(c);
  }
}

TEST(CharacterCase, AccentedLettersFollowTheTables) {
  struct Case { uint8_t byte, upper, lower; };
  // The two directions do not undo each other: 130 goes up to 69, a plain E, and lowering 135
  // gives 67, a capital C.
  const Case cases[] = {
      {129, 154, 129},  // u umlaut
      {130, 69, 130},   // e acute has no accented capital here
      {132, 142, 132},  {142, 142, 132}, {135, 67, 67},  {145, 146, 145}, {146, 146, 145},
      {148, 153, 148},  {153, 153, 148}, {154, 154, 129}, {160, 65, 65},  {161, 73, 141},
      {164, 165, 164},  {165, 165, 164},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc_upper(c.byte), c.upper) << int(c.byte);
    EXPECT_EQ(pc_lower(c.byte), c.lower) << int(c.byte);
  }
}

TEST(CharacterCase, Byte255BecomesBlankOnlyInLowerCase) {
  EXPECT_EQ(pc_lower(255), ' ');
  EXPECT_EQ(pc_upper(255), 255);
}

}  // namespace
}  // namespace marlin
