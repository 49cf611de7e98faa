/*
 * Tests colour lookup by shortened name, then the functions that change a ConsoleState. The state
 * carries foreground, background and the attribute packed from them (background * 16 +
 * foreground), and the tests check that these stay in step.
 */
#include "console/colours.h"

#include <gtest/gtest.h>

namespace marlin {
namespace {

TEST(Colours, FindColourByAbbreviatedName) {
  struct Case {
    const char* name;
    int count;
    int colour;  // -1: none
  };
  // An ambiguous name takes the lowest match: B gives 0, not 1 (blu). The count limits the
  // candidates, so yellow (14) is found among 16 colours but not among 8.
  const Case cases[] = {
      {"lig blu", 16, 9},    {"light", 16, 8},     {"reddish", 16, 4},  {"pink", 16, -1},
      {"B", 16, 0},          {"blu", 16, 1},       {"LIGHT B", 16, 8},  {"", 16, 0},
      {"l  m", 16, 13},      {"yellow", 16, 14},   {"White", 16, 15},   {"gray", 16, 7},
      {"light gr", 16, 10},  {"lig cyan", 16, 11}, {"yellow", 8, -1},   {"light", 8, -1},
      {"red", 0, -1},        {"x", 16, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(con_find_colour(c.name, c.count).value_or(-1), c.colour) << c.name << "/" << c.count;
}

TEST(Colours, ColourNameChangesOnlyTheForegroundAndNeverOnMonochrome) {
  ConsoleState s;
  s.background = 1;
  s.foreground = 7;
  s.attribute = 0x17;
  EXPECT_TRUE(con_apply_colour_name(s, "yel"));
  EXPECT_EQ(s.attribute, 0x1E);
  EXPECT_FALSE(con_apply_colour_name(s, "blue")) << "the background's own colour is refused";
  EXPECT_FALSE(con_apply_colour_name(s, "pink"));
  EXPECT_EQ(s.attribute, 0x1E);

  ConsoleState mono;
  mono.video_segment = AddressSpace::kMonoVideoSegment;
  EXPECT_FALSE(con_apply_colour_name(mono, "red"));
  EXPECT_EQ(mono.attribute, 7);
}

TEST(Colours, ReverseVideoAndTheSaveSlot) {
  ConsoleState s;
  s.foreground = 14;
  s.background = 1;
  s.attribute = 0x1E;
  con_set_reverse(s, true);
  EXPECT_EQ(s.attribute, 0x61) << "(14 AND 7) * 16 + 1";
  // The attribute has to be rebuilt from foreground and background. Swapping the halves of 0x61
  // would give 0x16, because AND 7 dropped the bright bit.
  con_set_reverse(s, false);
  EXPECT_EQ(s.attribute, 0x1E);

  con_colour_push(s);
  EXPECT_EQ(s.colour_save.active, 1);
  // All three fields change here, so the pop must restore each of them.
  s.attribute = 0x4F;
  s.foreground = 15;
  s.background = 4;
  con_colour_pop(s);
  EXPECT_EQ(s.attribute, 0x1E);
  EXPECT_EQ(s.foreground, 14);
  EXPECT_EQ(s.background, 1);
  EXPECT_EQ(s.colour_save.active, 0);
}

}  // namespace
}  // namespace marlin
