#include "core/opcode_info.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/opcodes.h"
#include "values/function_names.h"
#include "values/operator_tables.h"

namespace marlin {
namespace {

TEST(OpcodeInfo, EveryOpcodeHasOneUniqueMnemonicFoundInAnyCase) {
  std::set<std::string> seen;
  for (int n = 0; n < 256; ++n) {
    const OpcodeInfo& e = opcode_info(uint8_t(n));
    EXPECT_EQ(e.number, n);
    ASSERT_FALSE(e.mnemonic.empty()) << n;
    EXPECT_TRUE(seen.insert(std::string(e.mnemonic)).second) << e.mnemonic;
    std::string lower(e.mnemonic);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(find_opcode(lower), n) << lower;
  }
  EXPECT_FALSE(find_opcode("NOSUCH"));
  EXPECT_FALSE(find_opcode(""));
}

TEST(OpcodeInfo, FunctionMnemonicsAreTheFunctionNames) {
  for (const FunctionName& f : function_name_table()) EXPECT_EQ(opcode_info(f.opcode).mnemonic, f.name);
}

// A word that is also a mnemonic names that instruction.
TEST(OpcodeInfo, OperatorWordsThatAreMnemonicsNameTheirInstructions) {
  for (const OperatorWord& w : operator_words()) {
    if (find_opcode(w.word)) EXPECT_EQ(opcode_info(w.opcode).mnemonic, w.word);
  }
}

TEST(OpcodeInfo, OperandLengthReadsEachFormsOwnLengthFields) {
  struct Case {
    std::vector<uint8_t> code;
    std::optional<uint32_t> length;
  };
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
  EXPECT_EQ(operand_length(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace marlin
