/*
 * Evaluates one name instruction at a time and checks what the name resolves to: a variable, a
 * column of the current row or the name's own text. The fixture opens table T and lays out a row
 * by hand; run then writes a tiny program into memory and evaluates it with the engine's shared
 * ConditionContext. Results come back as packed far pointers that the tests read through values,
 * and failures show as kAbortedCode1 with or without a reported error.
 */
#include <gtest/gtest.h>

#include "conditions_fixture.h"

namespace marlin::testing {
namespace {

// On an unknown name 233, 234 and 85 abort, while 133, 192 and 86 leave the name as text. 81 and
// 160 read a null number as 0, tested with zero_on_domain_error set.
constexpr uint8_t kVariable = 233, kVariableZero = 81, kVariableOrName = 133, kColumn = 234, kColumnZero = 160,
                  kColumnVariableOrName = 192, kSecondaryOrName = 86, kSecondary = 85;

class NameReferencesTest : public ConditionsTest {
 protected:
  void SetUp() override {
    ConditionsTest::SetUp();
    open("table T\n  N INTEGER\n  NAME TEXT 8\n  X INTEGER\n", {{"T", "N,NAME,X\n7,ab,\n"}});
    t = db().catalog().get_table_info(table_number("T"));
    // The row: N = 7, NAME "ab" and blanks, X null.
    std::vector<uint8_t> data(16, ' ');
    // N takes bytes 0 to 3, NAME 4 to 11 and X 12 to 15, which makes the 16 bytes that run passes
    // as data_length.
    put_le32(&data[0], 7);
    data[4] = 'a';
    data[5] = 'b';
    // The largest 32-bit integer is the stored form of a null INTEGER.
    put_le32(&data[12], 0x7FFFFFFF);
    mem_.copy_in(row.linear(), data);
  }

  // Runs "push the name, the instruction, return the top" and gives what it
  // returned (0 after an abort with code 1).
  uint32_t run(uint8_t opcode, const std::string& name, bool with_row = true) {
    FarPtr code{0x9100, 0};
    // The name is a TEXT Value: type word at 0x100, length at 0x102, characters from 0x104. For
    // "N" that is kText, 1, 'N'.
    mem_.write16(code.plus(0x100), kText);
    mem_.write16(code.plus(0x102), uint16_t(name.size()));
    for (size_t k = 0; k < name.size(); ++k) mem_.write8(code.plus(int(0x104 + k)), uint8_t(name[k]));
    // The constant's operand is the offset 0x0102, low byte first. It points at the length word,
    // because a Value's address lies just past its type word.
    const uint8_t body[] = {condop::kSegmentConstant, 0x02, 0x01, opcode, condop::kReturnTop};
    mem_.copy_in(code.linear(), body);
    ConditionContext& cx = engine->context();
    cx.table = with_row ? &t : nullptr;
    cx.row = row;
    cx.data_length = 16;
    uint32_t r = cf->evaluate(code);
    // The context outlives this call, so the row is taken out again and a later evaluation does
    // not pick it up.
    cx.table = nullptr;
    return r;
  }
  std::string text_of(uint32_t r) { return values->text_string(FarPtr::unpack(r)); }

  TableInfo t;
  FarPtr row{0x9000, 0};
};

TEST_F(NameReferencesTest, VariablesAndZeroForNull) {
  settings_.zero_on_domain_error = true;
  // Declared but never assigned, NI and ND hold null.
  vars->declare("NI", kInteger);
  vars->declare("ND", kDate);
  vars->assign("LONGNAME", values->new_integer(3));

  uint32_t zero = run(kVariableZero, "NI");
  EXPECT_EQ(values->type_of(FarPtr::unpack(zero)), kInteger);
  EXPECT_FALSE(values->is_null(FarPtr::unpack(zero))) << "81 reads a null number as 0";
  EXPECT_TRUE(values->is_null(FarPtr::unpack(run(kVariable, "NI")))) << "233 keeps the null";
  EXPECT_TRUE(values->is_null(FarPtr::unpack(run(kVariableZero, "ND")))) << "a null DATE stays null";

  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kVariable, "longname"))), 3);
  EXPECT_EQ(run(kVariable, "LONGNAMEX"), kAbortedCode1) << "a 9-character TEXT is no name";
  EXPECT_EQ(reporter_.last_error(), kErrorVariableNotFound);
  EXPECT_EQ(run(kVariable, "NOPE"), kAbortedCode1);
  EXPECT_EQ(reporter_.parameters[0], "NOPE");

  EXPECT_EQ(text_of(run(kVariableOrName, "NOPE")), "NOPE") << "133 leaves the name";

  vars->assign("T", values->new_text("abc"));
  EXPECT_EQ(FarPtr::unpack(run(kVariable, "T")), vars->variable_value("T")) << "the Variable's own Value";
  refs->set_text_copy(true);
  FarPtr copy = FarPtr::unpack(run(kVariable, "T"));
  EXPECT_NE(copy, vars->variable_value("T")) << "a copy with the text-copy flag";
  EXPECT_EQ(values->text_string(copy), "abc");
  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kVariableOrName, "LONGNAME"))), 3);
}

TEST_F(NameReferencesTest, ColumnsOfTheCurrentRow) {
  settings_.zero_on_domain_error = true;
  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kColumn, "n"))), 7);
  EXPECT_EQ(text_of(run(kColumn, "NAME")), "ab") << "trailing blanks do not count";
  EXPECT_TRUE(values->is_null(FarPtr::unpack(run(kColumn, "X"))));
  EXPECT_FALSE(values->is_null(FarPtr::unpack(run(kColumnZero, "X")))) << "160 reads a null number as 0";

  EXPECT_EQ(run(kColumn, "NOPE"), kAbortedCode1);
  EXPECT_EQ(reporter_.last_error(), dberr::kColumnNotFound);
  EXPECT_EQ(reporter_.parameters[0], "NOPE");
  EXPECT_EQ(reporter_.parameters[1], "T");
  reporter_.errors.clear();
  EXPECT_EQ(run(kColumn, "N", false), kAbortedCode1) << "no row context";
  EXPECT_TRUE(reporter_.errors.empty());
}

TEST_F(NameReferencesTest, ColumnThenVariableThenName) {
  // A variable with the column's name but another value shows which was found: 7 is the column, 99
  // the variable.
  vars->assign("N", values->new_integer(99));
  vars->assign("V", values->new_integer(5));
  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kColumnVariableOrName, "N"))), 7) << "the column first";
  cf->set_pending_error(123);
  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kColumnVariableOrName, "V"))), 5);
  EXPECT_EQ(cf->pending_error(), 0) << "a name that is no column clears the pending ErrorCode";
  EXPECT_EQ(text_of(run(kColumnVariableOrName, "NOPE")), "NOPE");

  // The secondary row context is always empty.
  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kSecondaryOrName, "N"))), 99);
  EXPECT_EQ(text_of(run(kSecondaryOrName, "NOPE")), "NOPE");
  reporter_.errors.clear();
  EXPECT_EQ(run(kSecondary, "N"), kAbortedCode1);
  EXPECT_TRUE(reporter_.errors.empty());
}

TEST_F(NameReferencesTest, RecordThenReplay) {
  vars->assign("V", values->new_integer(5));
  RecordArray record;
  ConditionContext& cx = engine->context();
  cx.record = &record;
  cx.mode = ReplayMode::kRecord;
  run(kColumn, "N");
  run(kColumnVariableOrName, "NOPE");
  ASSERT_EQ(record.size(), 2u);
  // An entry for a column is a flag combined with the column's number in the catalog.
  EXPECT_EQ(record.entry(0), kRecordedColumn | uint32_t(db().catalog().find_column(std::string_view("N"), t.table_number).column));
  EXPECT_EQ(record.entry(1), 0u) << "nothing found is recorded as 0";

  // Replayed, the instruction reads its entry and no longer looks the name
  // up: a recorded column answers whatever name is pushed.
  cx.mode = ReplayMode::kReplay;
  // Reading starts again at the first entry, which is N's. Pushing "X" therefore gives 7, where a
  // fresh lookup would find X's null.
  record.rewind();
  EXPECT_EQ(values->read_int32(FarPtr::unpack(run(kColumn, "X"))), 7);
  cx.mode = ReplayMode::kPlain;
  // The record is a local of this test, so the engine's context must not keep its address.
  cx.record = nullptr;
}

}  // namespace
}  // namespace marlin::testing
