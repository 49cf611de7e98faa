/*
 * Checks the condition compiler from its text input to the bytes it emits. Source text goes
 * through one fixture helper into compile_condition, and the tests then look at whether it was
 * accepted, at the code block, or at the extra parts kept beside that block, such as IN lists and
 * the LIMIT text. Positions inside a block are found by following the little-endian offsets stored
 * in it, so a layout change shows up here as wrong bytes. Condition mode is the default; the last
 * test covers expression mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/little_endian.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_compiler.h"
#include "values/type_code.h"

namespace marlin {
namespace {

class ConditionCompilerTest : public ::testing::Test {
 protected:
  std::optional<CompiledCondition> compile(const std::string& text, CompileMode mode = CompileMode::kCondition) {
    // The text travels as pointer plus length, so an empty string arrives as a zero-length input
    // and not as a missing one.
    return compile_condition({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, forms, mode);
  }
  std::vector<uint8_t> code(const std::string& text) {
    auto c = compile(text);
    EXPECT_TRUE(c) << text;
    // A refusal is recorded as a failure but does not stop the test, so callers may get an empty
    // vector and must check the size before indexing.
    return c ? c->block : std::vector<uint8_t>{};
  }
  Settings settings;
  // Built from settings, so it has to stay declared after it: members are initialised in
  // declaration order.
  FormContext forms{settings, 1988, nullptr};
};

// The rows pin down rules that are easy to loosen by accident. BET passes as a short form of
// BETWEEN while BE and BETX do not; NOT may precede =, IN, BETWEEN or CONTAINS but not > or <=;
// LIMIT may appear once, with a number or variable; LAST goes with COUNT = but not COUNT <.
TEST_F(ConditionCompilerTest, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const std::string long_text = "N = \"" + std::string(1501, 'x') + "\"";
  std::string items21 = "N = 1";
  // One item plus twenty appended ones gives 21, which must be refused.
  for (int k = 0; k < 20; ++k) items21 += " AND N = 1";
  // Groups within groups, as deep as the items allow; and far deeper, more
  // than the stack could take if each "(" were one more call.
  const std::string deep_groups = std::string(18, '(') + "N = 1" + std::string(18, ')');
  // Never closed, so it is invalid anyway; what matters is that the compiler returns a refusal
  // instead of exhausting the stack.
  const std::string endless_groups(200000, '(');
  const Case cases[] = {
      {"N = 5", true},
      {"n eq 5", true},
      {"NAME LIKE abc", true},
      {"NAME con abc", true},
      {"NAME CONTAIN abc", true},
      {"NAME CONTAINSX abc", false},
      {"N BET 1 AND 5", true},
      {"N BE 1 AND 5", false},
      {"N BETX 1 AND 5", false},
      {"N NOT = 5", true},
      {"N NOT > 5", false},
      {"N NOT <= 5", false},
      {"N NOT EQA M", false},
      {"N NOT BETWEEN 1 AND 3", true},
      {"NAME NOT CONTAINS x", true},
      {"N IN (1, 2, 3)", true},
      {"N NOT IN (1 2)", true},
      {"N IN ()", false},
      {"N IN (1, 2", false},
      {"N IN (SELECT K FROM OTHER)", true},
      {"N IN (SEL K FRO OTHER WHE K > 2 AND K < 9)", true},
      {"N IN (SELECT K FROM OTHER WHERE K IN (SELECT J FROM THIRD))", false},
      {"N IN (SELECT K FROM OTHER WHERE LIMIT = 3)", false},
      {"N IS NULL", true},
      {"N IS NOT NULL", true},
      {"N IS NOT", false},
      {"N NOT EXISTS", false},
      {"N EXISTS AND M FAILS", true},
      {"N EQA M", true},
      {"N LEA M", true},
      {"LIMIT = 10", true},
      {"LIMIT = .TOP", true},
      {"LIMIT = abc", false},
      {"LIMIT = 1 AND LIMIT = 2", false},
      {"COUNT = 3", true},
      {"COUNT <= .K", true},
      {"COUNT = LAST", true},
      {"COUNT < LAST", false},
      {"(COUNT = 1)", false},
      {"(N = 1 OR N = 2) AND NAME = x", true},
      {"((N = 1))", true},
      {"(N = 1", false},
      {"N = 1)", false},
      {"NOT N = 1", true},
      {"NOT NOT N = 1", false},
      {"N = 1 AND NOT M = 2", true},
      {"N = 1 OR NOT (M = 2)", true},
      {"N = 1 AND NOT NOT M = 2", false},
      {"N = 1 M = 2", false},
      {"N = 1 AND", false},
      {"", false},
      {"N", false},
      {"N = *(a comment (nested)) 5", true},
      {"N = *(unterminated 5", false},
      {"NAME = \"a \"\"quoted\"\" text\"", true},
      {"NAME = \"unterminated", false},
      {"N = .VAR", true},
      {"N = &VAR", true},
      {"N = (2 + 3 * 4 - 1)", true},
      {"N = (ABS(-5) + MOD(7, 3) ** 2)", true},
      {"N = (MAX(1, 2, 3) & \"x\")", true},
      {"N = (ABS(1, 2))", false},
      {"N = (MAX())", false},
      {"N = (1 +)", false},
      {"N = (1", false},
      {"D = 1/1/88", true},
      {long_text.c_str(), false},
      {items21.c_str(), false},
      {deep_groups.c_str(), true},
      {endless_groups.c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(compile(c.text).has_value(), c.accepted) << c.text;
}

TEST_F(ConditionCompilerTest, EntryJumpAndCountOffset) {
  struct Case {
    const char* text;
    uint8_t jump;
  };
  // The jump byte depends on which parts exist: 94 for row items only, 95 when there are none, 90
  // for both. LIMIT alone gives 95 because it puts no code in the row part.
  const Case cases[] = {{"N = 1", 94}, {"COUNT = 2", 95}, {"LIMIT = 3", 95}, {"N = 1 AND COUNT < 3", 90}};
  for (const Case& c : cases) {
    auto b = code(c.text);
    ASSERT_GT(b.size(), 8u);
    // The leading length word does not count its own two bytes.
    EXPECT_EQ(le16(b.data()), b.size() - 2) << c.text;
    EXPECT_EQ(b[cond::kEntryJump], c.jump) << c.text;
    // The stored offset is relative to the entry jump, not to the start of the block.
    uint16_t count_part = uint16_t(cond::kEntryJump + le16(&b[cond::kCountOffsetField]));
    if (c.jump == 94) EXPECT_EQ(b[count_part], condop::kSatisfied) << "no COUNT part: " << c.text;
    if (c.jump == 95) EXPECT_EQ(b[cond::kRowPart], condop::kSatisfied) << "no row part: " << c.text;
  }
}

TEST_F(ConditionCompilerTest, SpellingsThatGiveTheSameCode) {
  const std::pair<const char*, const char*> same[] = {
      {"N IS NULL", "N FAILS"},          {"N IS NOT NULL", "N EXISTS"}, {"N NOT = 5", "N <> 5"},
      {"N BET 1 AND 2", "N BETWEEN 1 AND 2"}, {"N eq 5", "N = 5"},   {"N = *(why) 5", "N = 5"},
  };
  // Whole blocks are compared, so length words, constants and offsets must agree as well as the
  // operators.
  for (auto [a, b] : same) EXPECT_EQ(code(a), code(b)) << a << " / " << b;
}

TEST_F(ConditionCompilerTest, ItemCode) {
  // N = 1.5: name, column, type context, separator, DOUBLE constant, =, end.
  auto b = code("N = 1.5");
  // Zeros mark the offset bytes, which depend on where constants are placed; the loop below skips
  // them.
  const uint8_t expected[] = {condop::kSegmentConstant, 0, 0, condop::kColumn, condop::kTypeContext,
                              condop::kSeparator, condop::kSegmentConstant, 0, 0, condop::kEqual,
                              condop::kReturnUnlessFalse};
  ASSERT_GE(b.size(), cond::kRowPart + sizeof expected);
  for (size_t k = 0; k < sizeof expected; ++k)
    if (expected[k]) EXPECT_EQ(b[cond::kRowPart + k], expected[k]) << "byte " << k;
  // Byte 6 is the second constant opcode, so its two-byte offset starts at byte 7. The offset
  // points at the value, and the type code sits in the two bytes before it.
  uint16_t constant = le16(&b[cond::kRowPart + 7]);
  EXPECT_EQ(le16(&b[constant - 2]), kDouble) << "decimal literals are DOUBLE";
  EXPECT_EQ(le_double(&b[constant]), 1.5);
  uint16_t name = le16(&b[cond::kRowPart + 1]);
  EXPECT_EQ(le16(&b[name - 2]), kText);
  // A text constant starts with a length word, here 1, followed by its characters.
  EXPECT_EQ(std::string(b.begin() + name + 2, b.begin() + name + 2 + le16(&b[name])), "N");

  // A leading NOT decides by 173; later items carry their connectives.
  auto n = code("NOT N = 1 OR NOT M = 2 AND K = 3");
  uint16_t count_part = uint16_t(cond::kEntryJump + le16(&n[cond::kCountOffsetField]));
  // The leading NOT leaves no mark at its own item; it becomes the last byte of the row part, just
  // before the COUNT part.
  EXPECT_EQ(n[count_part - 1], condop::kNegate);
  std::vector<uint8_t> connectives;
  // Operand bytes can happen to equal a connective, so a byte counts only when it directly follows
  // an equals opcode. Three items yield two connectives, since the first has none.
  for (size_t k = cond::kRowPart; k < count_part; ++k)
    if (n[k] >= condop::kAnd && n[k] <= condop::kOrNot && n[k - 1] == condop::kEqual) connectives.push_back(n[k]);
  EXPECT_EQ(connectives, (std::vector<uint8_t>{condop::kOrNot, condop::kAnd}));
}

TEST_F(ConditionCompilerTest, ConditionBlockParts) {
  auto c = compile("N IN (1, \"two\") AND LIMIT = 7 AND COUNT = LAST");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->in_lists.size(), 1u);
  // Values are kept as text: the number stays "1" and the quotes around two are gone.
  EXPECT_EQ(c->in_lists[0].values, (std::vector<std::string>{"1", "two"}));
  EXPECT_EQ(c->limit_text, "7");
  std::vector<uint8_t> b = condition_block_bytes(*c);
  uint16_t header = le16(b.data());
  // Length and flags share the header word, so the length must be masked out before comparing.
  EXPECT_EQ(header & cond::kLengthMask, b.size() - 2);
  EXPECT_TRUE(header & cond::kHasLimit);
  EXPECT_TRUE(header & cond::kCountLast);
  EXPECT_FALSE(header & cond::kNoReplay);
  // The code block is the last part, its length word first.
  EXPECT_TRUE(std::equal(c->block.begin(), c->block.end(), b.end() - long(c->block.size())));
  EXPECT_EQ((b.size() - 2 - c->block.size()) % 2, 0u) << "the code block starts at an even offset";

  auto sub = compile("N IN (SELECT K FROM OTHER WHERE K > 2)");
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->in_lists.size(), 1u);
  EXPECT_TRUE(sub->in_lists[0].sub_selection);
  EXPECT_EQ(sub->in_lists[0].column, "K");
  EXPECT_EQ(sub->in_lists[0].table, "OTHER");
  ASSERT_GT(sub->in_lists[0].nested.size(), 2u);
  // The sub-selection's WHERE clause is compiled to a block of its own, with the same kind of
  // length word.
  EXPECT_EQ(le16(sub->in_lists[0].nested.data()), sub->in_lists[0].nested.size() - 2);
}

TEST_F(ConditionCompilerTest, ExpressionMode) {
  auto one = compile("(1 + 2)", CompileMode::kExpressions);
  ASSERT_TRUE(one);
  bool ends = false;
  // Starts after the length word, whose bytes could match by chance. It shows that the opcode
  // occurs, not that it comes last.
  for (size_t k = 2; k < one->block.size(); ++k) ends |= one->block[k] == condop::kReturnTop;
  EXPECT_TRUE(ends);
  // Only a top-level comma is refused; commas between function arguments, as in MAX(1, 2, 3), are
  // accepted in condition mode above.
  EXPECT_FALSE(compile("1, 2", CompileMode::kExpressions)) << "several expressions do not compile here";
  EXPECT_FALSE(compile("", CompileMode::kExpressions));
  EXPECT_TRUE(compile("\"text\"", CompileMode::kExpressions));
}

}  // namespace
}  // namespace marlin
