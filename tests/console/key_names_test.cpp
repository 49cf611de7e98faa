/*
 * Checks the key name table in both directions: codes are looked up to give bracketed names, and
 * the names are read back by the key script parser, which must return the code of the same entry.
 */
#include "console/key_names.h"

#include <gtest/gtest.h>

#include "console/key_script.h"

namespace marlin {
namespace {

TEST(KeyNames, FirstMatchInTableOrder) {
  struct Case {
    KeyCode code;
    const char* name;
  } cases[] = {
      {0x011B, "[ESC]"},         {0x1C0D, "[Enter]"},   {0x1C0A, "[Ctrl][Enter]"},
      {0x3B00, "[F1]"},          {0x4400, "[F10]"},     {0x5E00, "[Ctrl][F1]"},
      {0x7100, "[Alt][F10]"},    {0x5400, "[Shift][F1]"}, {0x5D00, "[Shift][F10]"},
      {0x4800, "[Up]"},          {0x8400, "[Ctrl][PgUp]"}, {0x0E7F, "[Ctrl][Bksp]"},
      {0x4B00, "[Left]"},        {0x0E08, "[Bksp]"},    {0x5200, ""},
      {'a', ""},
  };
  // A code without an entry gives an empty name. 0x5200 is one, even though key scripts accept it
  // as [Ins].
  for (const Case& c : cases) EXPECT_EQ(key_name(c.code), c.name) << std::hex << c.code;
  EXPECT_EQ(key_name_index(0x4800), 14);
}

TEST(KeyNames, EveryTableNameReadsBackInAScript) {
  for (int i = 0; i < kKeyNameCount; ++i) {
    std::string name = key_name_of_entry(i);
    EXPECT_EQ(script_key_named(name), kKeyNameCodes[i]) << name;
  }
}

}  // namespace
}  // namespace marlin
