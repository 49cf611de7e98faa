/*
 * Checks which item of a condition is picked for reading through an index, and which search keys
 * are stored for it. No index needs to exist: use() installs a probe that answers for the columns,
 * and estimates come from the rows in the file. The choice is made while a clause is prepared, so
 * the tests read it from the clause without running a selection.
 */
#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "conditions_fixture.h"
#include "engine/conditions/index_estimates.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table T\n"
    "  A INTEGER\n"
    "  B INTEGER\n"
    "  S TEXT 8\n"
    "  R REAL\n"
    "  PLAIN INTEGER\n";

class IndexAnalysisTest : public ConditionsTest {
 protected:
  void use(const std::string& csv) {
    open(kSchema, {{"T", csv}});
    // Claims an index for every column but PLAIN, so that PLAIN = 3 shows the effect of a missing
    // index alone.
    engine->set_index_probe([](const ColumnInfo& c) { return c.name_text() != "PLAIN"; });
    engine->set_estimate_reader(row_file_estimates(db()));
  }
  // Gives the chosen column's name, or "none" when index_column is negative. A failed preparation
  // has its own answer and cannot pass for "none".
  std::string chosen(const std::string& text) {
    auto clause = prepare(text, "T");
    if (!clause) return "no clause";
    if (clause->index_column < 0) return "none";
    return db().catalog().get_column_info(clause->index_column).name_text();
  }
};

// A holds the same value in its first and last rows; B's first rows differ.
constexpr const char* kRows =
    "A,B,S,R,PLAIN\n"
    "1,10,ab,1.5,1\n"
    "2,11,cd,2.5,2\n"
    "3,12,ef,3.5,3\n"
    "1,13,gh,4.5,4\n";

TEST_F(IndexAnalysisTest, ChoosesTheMostSelectiveQualifyingItem) {
  use(kRows);
  struct Case {
    const char* text;
    const char* column;
  };
  // The first two cases swap the items and still get B, so position does not decide here. In the
  // last one the unknown column does not stop the analysis from using A.
  const Case cases[] = {
      {"A = 1 AND B = 12", "B"},
      {"B = 12 AND A = 1", "B"},
      {"A BET 1 AND 2 AND S = cd", "S"},
      {"S = ab", "S"},
      {"S = a*", "none"},          // a wildcard makes = a pattern match
      {"S = a?", "none"},
      {"A = 1 OR B = 12", "none"},  // no single item stands for an OR
      {"NOT A = 1", "none"},
      {"A = (B + 1)", "none"},      // the operand reads a column of the row
      {"S = (S)", "none"},
      {"PLAIN = 3", "none"},        // no index
      {"A > 1", "none"},
      {"A FAILS", "A"},
      {"R = 1.5", "R"},
      {"A = 1 AND NAME_IS_NOT_THERE = 2", "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(chosen(c.text), c.column) << c.text;

  // Must follow the loop, which expects R to be chosen for the same condition.
  settings_.set_compare_tolerance(0.01f);
  EXPECT_EQ(chosen("R = 1.5"), "none") << "a tolerance makes equality inexact";
}

TEST_F(IndexAnalysisTest, KeysOfTheChosenItem) {
  use(kRows);
  auto eq = prepare("B = 12", "T");
  ASSERT_TRUE(eq);
  // Equality is stored as operator 3 with one key in the column's own form, here a 4-byte integer.
  EXPECT_EQ(eq->index.operator_code, 3);
  ASSERT_EQ(eq->index.low.size(), 4u);
  EXPECT_EQ(le32s(eq->index.low.data()), 12);

  // The upper bound is written as text, yet the key is the integer 3: bounds are converted to the
  // column's type.
  auto between = prepare("A BETWEEN 2 AND \"3\"", "T");
  ASSERT_TRUE(between);
  EXPECT_EQ(between->index.operator_code, 19);
  EXPECT_EQ(le32s(between->index.low.data()), 2);
  ASSERT_EQ(between->index.high.size(), 4u);
  EXPECT_EQ(le32s(between->index.high.data()), 3);

  // A search for nulls becomes an equality search for the integer null, 0x7FFFFFFF.
  auto fails = prepare("A IS NULL", "T");
  ASSERT_TRUE(fails);
  EXPECT_EQ(fails->index.operator_code, 3);
  EXPECT_EQ(le32(fails->index.low.data()), 0x7FFFFFFFu);
}

// Both rows hold 1 in A, so B would be more selective, and with four rows the same condition picks
// B. With two, the first item is taken.
TEST_F(IndexAnalysisTest, FewRowsTakeTheFirstItem) {
  use("A,B,S,R,PLAIN\n1,10,ab,1.5,1\n1,11,cd,2.5,2\n");
  EXPECT_EQ(chosen("A = 1 AND B = 12"), "A");
}

}  // namespace
}  // namespace marlin::testing
