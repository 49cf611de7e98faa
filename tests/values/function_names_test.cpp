#include "values/function_names.h"

#include <gtest/gtest.h>

namespace marlin {
namespace {

TEST(FunctionNames, LooksUpEveryNameThroughItsLetter) {
  for (const FunctionName& f : function_name_table()) {
    auto found = find_function(f.name);
    ASSERT_TRUE(found) << f.name;
    EXPECT_EQ(*found, f.opcode) << f.name;
    EXPECT_EQ(function_name_of(f.opcode), f.name);
  }
}

TEST(FunctionNames, LetterIndexPointsAtFirstNameOrTheNext) {
  const auto& index = function_letter_index();
  const auto& names = function_name_table();
  EXPECT_EQ(index['A' - 'A'], 0);
  EXPECT_EQ(names[index['C' - 'A']].name, "CHAR");
  EXPECT_EQ(names[index['T' - 'A']].name, "TAN");
  // No name begins with B: its entry is that of C.
  EXPECT_EQ(index['B' - 'A'], index['C' - 'A']);
  // Nothing after U: V..Z hold the end of the table.
  EXPECT_EQ(index['Z' - 'A'], kFunctionCount);
}

TEST(FunctionNames, LowerCaseFindsAndUnknownDoesNot) {
  EXPECT_EQ(find_function("sget"), 31);
  EXPECT_EQ(find_function("Log10"), 5);
  EXPECT_FALSE(find_function("LOG1"));
  EXPECT_FALSE(find_function("BOGUS"));
  EXPECT_FALSE(find_function(""));
  EXPECT_FALSE(find_function("1ABS"));
  EXPECT_FALSE(find_function("ZZZ"));
}

}  // namespace
}  // namespace marlin
