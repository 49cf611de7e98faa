/*
 * Runs expand_variable on Variables of several kinds and compares the list it builds, value by
 * value, with what each selector should give. Most tests put a text in L, expand it and read the
 * list back as Items through list_entry_values. The last two also check the size limit, the arena
 * count and how listed_values merges a list with plain entries.
 */
#include "console/variable_expansion.h"

#include <variant>

#include "tests/console/output_fixture.h"
#include "values/conversion.h"

namespace marlin::testing {
namespace {

// An expected list Value: a TEXT as written, or an INTEGER.
using Item = std::variant<std::string, int32_t>;

class ExpansionTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    start();
  }
  // A null becomes "<null t>" with its type code, so a test can tell it from an empty text.
  // INTEGERs are sorted out first and compare as plain numbers.
  std::vector<Item> expand(std::string_view name, int selector) {
    FarPtr list = expand_variable(*values_, *vars_, name, selector);
    EXPECT_TRUE(is_list_entry(*values_, list));
    std::vector<Item> items;
    for (FarPtr v : list_entry_values(*values_, list)) {
      TypeCode t = values_->type_of(v);
      if (t == kInteger)
        items.push_back(values_->read_int32(v));
      else if (values_->is_null(v))
        items.push_back(std::string("<null ") + std::to_string(t) + ">");
      else
        items.push_back(display_text(*values_, v));
    }
    return items;
  }
  std::vector<Item> expand_text(std::string_view content, int selector) {
    vars_->assign_text("L", content);
    return expand("L", selector);
  }
};

TEST_F(ExpansionTest, ItemShapesOfTheFourSelectors) {
  // Assigned once, so it has to outlive the release_all() after each case: the .CITY cases come
  // late in the table.
  vars_->assign_text("CITY", "Paris");
  struct Case {
    const char* text;
    int selector;
    std::vector<Item> expected;
  };
  // Selector 0 gives one value per item, 1 and 3 give two, 2 gives three; a part that is not
  // written comes back as INTEGER 0. Under selector 2 the S of "TOTAL=S" sets the third value, but
  // in "TOTAL=S,X" it stays the second. Only a leading dot looks up a Variable: plain CITY stays
  // "CITY", and .NOSUCH is kept as written.
  const Case cases[] = {
      {"A B  C", 0, {"A", "B", "C"}},
      {"A, B,C", 0, {"A", "B", "C"}},
      {"A=1, B, C=X", 1, {"A", "1", "B", 0, "C", "X"}},
      {"NAME=D, CITY", 3, {"NAME", 1, "CITY", 0}},
      {"NAME=DESC", 3, {"NAME", 1}},
      {"NAME = a", 3, {"NAME", 0}},
      {"TOTAL=12=S", 2, {"TOTAL", "12", 1}},
      {"TOTAL=S", 2, {"TOTAL", 0, 1}},
      {"TOTAL = s", 2, {"TOTAL", 0, 1}},
      {"TOTAL=S,X", 2, {"TOTAL", "S", 0, "X", 0, 0}},
      {"A=", 1, {"A", 0}},
      {".CITY .NOSUCH", 0, {"Paris", ".NOSUCH"}},
      {".TOOLONGNAME", 0, {".TOOLONGNAME"}},
      {"N=.CITY", 1, {"N", "Paris"}},
      {"=A", 0, {"A"}},
      {"A==B", 1, {"A", "<null 3>", "B", 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_text(c.text, c.selector), c.expected) << c.text << " selector " << c.selector;
    release_all();
  }
}

TEST_F(ExpansionTest, VariablesThatAreNotScanned) {
  vars_->assign_integer("SEVEN", 7);
  EXPECT_EQ(expand("SEVEN", 1), (std::vector<Item>{7, 0}));
  EXPECT_EQ(expand("X", 0), (std::vector<Item>{"&X"}));
  EXPECT_EQ(expand("X", 2), (std::vector<Item>{"&X", 0, 0}));
  // Blank text still yields one item, a null, padded to the selector's width.
  EXPECT_EQ(expand_text("   ", 0), (std::vector<Item>{"<null 3>"}));
  EXPECT_EQ(expand_text("   ", 3), (std::vector<Item>{"<null 3>", 0}));
}

TEST_F(ExpansionTest, ManyItemsStopAtTheLimitInOneTemporary) {
  std::string many;
  for (int i = 0; i < 500; ++i) many += "V=1=S ";
  vars_->assign_text("L", many);
  // Counted after the assignment, so that only the expansion is measured.
  uint16_t before = values_->arena().count();
  FarPtr list = expand_variable(*values_, *vars_, "L", 2);
  EXPECT_EQ(values_->arena().count(), before + 1) << "one temporary however many Values";
  // The limit is tested between items, not inside one: 266 items make 798 values, and one more
  // ends the list at 801 of a possible 1500.
  EXPECT_EQ(list_entry_values(*values_, list).size(), 801u) << "267 items of 3: the one begun at 798 is read whole";
  release_all();
  many.clear();
  for (int i = 0; i < 900; ++i) many += "A ";
  vars_->assign_text("L", many);
  // With one value per item the list stops exactly at the limit.
  EXPECT_EQ(list_entry_values(*values_, expand_variable(*values_, *vars_, "L", 0)).size(), kExpansionValueLimit);
}

TEST_F(ExpansionTest, ListedValuesFlattenListsInOrder) {
  vars_->assign_text("L", "B C");
  FarPtr a = text("A");
  FarPtr list = expand_variable(*values_, *vars_, "L", 0);
  FarPtr d = text("D");
  // The list sits between two plain values, and its B and C must come out in its place.
  std::vector<uint32_t> entries = {a.packed(), list.packed(), d.packed()};
  std::string joined;
  for (FarPtr v : listed_values(*values_, entries)) joined += display_text(*values_, v);
  EXPECT_EQ(joined, "ABCD");
}

}  // namespace
}  // namespace marlin::testing
