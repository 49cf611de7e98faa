/*
 * Pins down the opcode table that opcode_info serves for each byte value, together with the two
 * functions that go with it. find_opcode is tested as the way back from mnemonic to number, and
 * operand_length on real code bytes, complete and cut short. Some tests sweep all 256 values,
 * others sample opcodes with expected fields written out by hand, so a change to the table has to
 * be repeated here.
 */
#include "core/opcode_info.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "values/function_names.h"

namespace marlin {
namespace {

TEST(OpcodeInfo, EveryOpcodeHasOneUniqueMnemonicFoundInAnyCase) {
  std::set<std::string> seen;
  // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would never
  // end.
  for (int n = 0; n < 256; ++n) {
    const OpcodeInfo& e = opcode_info(uint8_t(n));
    EXPECT_EQ(e.number, n);
    ASSERT_FALSE(e.mnemonic.empty()) << n;
    EXPECT_TRUE(seen.insert(std::string(e.mnemonic)).second) << e.mnemonic;
    std::string lower(e.mnemonic);
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(find_opcode(lower), n) << lower;
  }
  EXPECT_FALSE(find_opcode("NOSUCH"));
  EXPECT_FALSE(find_opcode(""));
}

TEST(OpcodeInfo, FunctionMnemonicsAreTheFunctionNames) {
  // Goes from function names to opcodes only; an opcode missing from the name table is not noticed
  // here.
  for (const FunctionName& f : function_name_table()) EXPECT_EQ(opcode_info(f.opcode).mnemonic, f.name);
}

TEST(OpcodeInfo, AbsentCommandsAndTheirGuards) {
  // The complete list: the loop below fails both for a listed opcode that is not Absent and for an
  // Absent one that is not listed.
  const std::vector<int> absent = {78,  80,  92,  93,  96,  97,  98,  99,  105, 107, 134, 136, 137, 138, 143,
                                   144, 146, 147, 148, 149, 151, 152, 154, 155, 157, 158, 159, 161, 162, 163,
                                   166, 170, 171, 172, 177, 181, 182, 183, 184, 185, 186, 187, 188, 190, 199,
                                   201, 202, 203, 204, 205, 206, 207, 208, 209, 219, 220, 221, 222, 223, 224,
                                   225, 226, 235, 236, 245, 246, 247, 249, 251, 252, 253};
  std::set<int> expected(absent.begin(), absent.end());
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(opcode_info(uint8_t(n)).kind == OpcodeKind::Absent, expected.count(n) == 1) << n;
  struct Case {
    int op, guard;
  };
  // Absent opcodes still carry a guard, and it differs among them: 3 for 97, 2 for 96, 0 for 78.
  // The first element must be spelled Case{...}, since the type of the list is deduced from it and
  // bare braces give none.
  for (Case c : {Case{97, 3}, {253, 3}, {172, 3}, {96, 2}, {247, 2}, {225, 2}, {78, 0}, {249, 0}})
    EXPECT_EQ(opcode_info(uint8_t(c.op)).guard, c.guard) << c.op;
}

TEST(OpcodeInfo, CommandsGuardsAndWhetherTheyEmptyTheStack) {
  struct Case {
    int op;
    OperandForm form;
    int guard;
    bool empties;
  };
  // Guard and emptying vary independently: 179 and 175 both empty the stack, with guards 2 and 0,
  // while 150 has guard 0 and does not.
  for (Case c : {Case{179, OperandForm::Byte, 2, true},
                 {212, OperandForm::Rows, 2, true},
                 {248, OperandForm::ByteBlock, 2, true},
                 {237, OperandForm::Byte, 2, true},
                 {150, OperandForm::None, 0, false},
                 {178, OperandForm::None, 0, false},
                 {180, OperandForm::None, 0, false},
                 {175, OperandForm::None, 0, true},
                 {195, OperandForm::Byte, 0, true},
                 {169, OperandForm::None, 0, true}}) {
    const OpcodeInfo& e = opcode_info(uint8_t(c.op));
    EXPECT_EQ(e.kind, OpcodeKind::Command) << c.op;
    EXPECT_EQ(e.form, c.form) << c.op;
    EXPECT_EQ(e.guard, c.guard) << c.op;
    EXPECT_EQ(e.empties_stack, c.empties) << c.op;
  }
}

TEST(OpcodeInfo, ExpressionStackEffectsAndSelectors) {
  struct Case {
    int op, in, out, sel;
  };
  // Opcodes 7 and 9 have kStackFromByte in place of a fixed input count, so stack_in must be
  // compared with it before being used as a number. Selector 0 is distinct from -1, as 68 and 34
  // show.
  for (Case c : {Case{7, kStackFromByte, 1, 0}, {9, kStackFromByte, 1, 2}, {34, 5, 1, -1}, {68, 4, 1, 0},
                 {114, 2, 1, 9}, {119, 2, 1, 11}, {126, 2, 1, 3}, {76, 1, 1, 6}, {238, 3, 1, 0},
                 {227, 1, 1, 3}, {230, 1, 1, 0}, {156, 0, 0, -1}, {215, 0, 1, -1}, {218, 1, 1, -1}}) {
    const OpcodeInfo& e = opcode_info(uint8_t(c.op));
    EXPECT_EQ(e.kind, OpcodeKind::Expression) << c.op;
    EXPECT_EQ(e.stack_in, c.in) << c.op;
    EXPECT_EQ(e.stack_out, c.out) << c.op;
    EXPECT_EQ(e.selector, c.sel) << c.op;
  }
}

TEST(OpcodeInfo, OperandLengthReadsEachFormsOwnLengthFields) {
  struct Case {
    std::vector<uint8_t> code;
    // The length leaves out the opcode byte. Zero means that there is no operand; nullopt means
    // that the code ends before the operand does.
    std::optional<uint32_t> length;
  };
  // For 189, W = 3 gives 2 + 3 = 5, while W = 4 asks for more than the three bytes left. In 248
  // and 212 only the low bits of L count: 0x8002 means 2 data bytes, so 1 + 2 + 2 = 5, and 0x1001
  // means 1, so 2 + 2 + 2 + 2 + 1 = 9.
  const Case cases[] = {
      {{255}, 0},                                  // no operand
      {{213, 7}, 1},                               // B
      {{213}, std::nullopt},                       // B cut off
      {{100, 1, 0}, 2},                            // W
      {{90, 0xFD}, std::nullopt},                  // J cut off
      {{189, 3, 0, 1, 2, 3}, 5},                   // W and its data
      {{189, 4, 0, 1, 2, 3}, std::nullopt},        // data cut off
      {{250, 1, 0, 0}, 3},                         // even data, the pad counted in W
      {{248, 0x20, 0x02, 0x80, 1, 2}, 5},          // B L: the flags are not length
      {{212, 1, 2, 9, 9, 0, 0, 1, 0x10, 7}, 9},    // B1 B2, two flag bytes, w, L
      {{212, 1, 2, 9, 9, 0, 0, 2, 0x10, 7}, std::nullopt},
      {{8, 3}, 1},                                 // the count byte of MAX
  };
  for (const Case& c : cases)
    EXPECT_EQ(operand_length(c.code.data(), uint32_t(c.code.size())), c.length) << int(c.code[0]);
  // With size 0 not even the opcode may be read, so a null pointer is allowed.
  EXPECT_EQ(operand_length(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace marlin
