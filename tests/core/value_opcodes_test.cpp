/*
 * Assembles short byte sequences, runs them through the interpreter with the value handlers
 * installed and reads the resulting Values. Operands are pushed in argument order and the
 * operator's opcode follows them; run() closes the sequence and unpacks the returned far pointer.
 * Sequences within a test get separate offsets so that they do not overwrite each other, with TEXT
 * constants at 0x200. The sequence that must abort goes through cf.evaluate() instead, which
 * reports the abort as a code.
 */
#include "core/value_opcodes.h"

#include "core/opcode_info.h"
#include "tests/core/interpreter_fixture.h"
#include "values/comparison.h"

namespace marlin::testing {
namespace {

class ValueOpcodesTest : public InterpreterTest {
 protected:
  ValueOpcodesTest() : ops(values) { install_value_opcodes(table, ops); }

  // A TEXT constant placed in the code segment at `offset`; returns the
  // offset of its payload for opcode 101.
  uint16_t text_constant(uint16_t offset, std::string_view s) {
    CodeWriter w = code(offset);
    w.word(kText).word(uint16_t(s.size()));
    for (char c : s) w.byte(uint8_t(c));
    // Skips the type word and lands on the length word: a constant at 0x200 is addressed as 0x202.
    return uint16_t(offset + 2);
  }

  // `w` must leave its result on top of the stack and needs no return of its own, since one is
  // appended here.
  FarPtr run(CodeWriter w) {
    w.byte(op::kReturnTop);
    return FarPtr::unpack(in.interpret(w.start()));
  }

  ValueOpcodes ops;
};

// The handlers and the opcode catalogue of the tools describe the same
// instruction set: operand counts and selectors must agree.
TEST_F(ValueOpcodesTest, BindingsAgreeWithTheOpcodeCatalogue) {
  int bound = 0;
  for (int n = 0; n < 256; ++n) {
    const ValueOpcodes::Binding& b = ops.binding(uint8_t(n));
    if (!b.owner) continue;
    ++bound;
    const OpcodeInfo& info = opcode_info(uint8_t(n));
    EXPECT_EQ(info.kind, OpcodeKind::Expression) << n;
    if (b.service)
      EXPECT_EQ(info.stack_in, b.operands) << n;
    else
      EXPECT_EQ(info.stack_in, kStackFromByte) << n;
    // A negative selector in the catalogue means there is none to compare.
    if (info.selector >= 0) EXPECT_EQ(info.selector, b.selector) << n;
  }
  // The total catches opcodes left unbound, which the loop skips silently.
  EXPECT_EQ(bound, 70 + 32);  // 70 functions (not the four file functions) and 32 operator opcodes
}

TEST_F(ValueOpcodesTest, ArithmeticAndFunctionsThroughTheTable) {
  CodeWriter w2 = code();
  w2.b({op::kInteger, 7, op::kInteger, 2, 74});  // 7 / 2
  FarPtr r = run(w2);
  EXPECT_EQ(values.type_of(r), kDouble);
  EXPECT_EQ(values.read_double(r), 3.5);

  uint16_t text = text_constant(0x200, "ABCDEF");
  CodeWriter w3 = code(0x10);
  w3.op(op::kSegmentConstant, text).b({op::kInteger, 3, op::kInteger, 2, 31});  // SGET(text, 3, 2)
  r = run(w3);
  EXPECT_EQ(values.text_string(r), "BCD");

  CodeWriter w4 = code(0x30);
  w4.b({op::kInteger, 9, op::kInteger, 4, 10});  // MOD(9, 4)
  EXPECT_EQ(values.read_int32(run(w4)), 1);
}

TEST_F(ValueOpcodesTest, ListFunctionsTakeTheirCountFromTheInstruction) {
  CodeWriter w5 = code();
  // The byte after opcode 7 is the operand count: AVE takes the top three, (1 + 2 + 6) / 3 = 3,
  // and must leave the 9 below them for the addition.
  w5.b({op::kInteger, 9, op::kInteger, 1, op::kInteger, 2, op::kInteger, 6, 7, 3});  // 9, then AVE(1, 2, 6)
  w5.b({71});                                                                       // 9 + 3
  EXPECT_EQ(values.read_int32(run(w5)), 12);
  EXPECT_EQ(in.stack_depth(), 0u);

  CodeWriter w6 = code(0x20);
  w6.b({op::kInteger, 4, op::kInteger, 8, op::kInteger, 5, 8, 3});  // MAX
  EXPECT_EQ(values.read_int32(run(w6)), 8);
}

TEST_F(ValueOpcodesTest, ComparisonsClearTheTypeContextAndGiveConditions) {
  // Starts from a context other than none so that the reset is visible.
  cf.frames().set_type_context(kInteger);
  CodeWriter w7 = code();
  w7.b({op::kInteger, 5, op::kInteger, 5, 121});  // EQA
  EXPECT_EQ(run(w7), values.true_value());
  EXPECT_EQ(cf.frames().type_context(), CallFrames::kNoTypeContext);

  uint16_t five = text_constant(0x200, "5");
  CodeWriter w8 = code(0x10);
  w8.b({op::kInteger, 5}).op(op::kSegmentConstant, five).b({116});  // >= with conversion
  EXPECT_EQ(run(w8), values.true_value());

  CodeWriter w9 = code(0x30);
  w9.b({op::kInteger, 1, op::kInteger, 5, op::kInteger, 3, 238});  // 1 BETWEEN 5 AND 3
  EXPECT_EQ(run(w9), values.false_value());
}

class ThreeRows : public RowCounter {
 public:
  int32_t row_counter() const override { return 3; }
};

TEST_F(ValueOpcodesTest, RowCounterComparisons) {
  CodeWriter w10 = code();
  w10.b({op::kInteger, 3, 127});  // counter = 3
  EXPECT_EQ(run(w10), values.false_value());  // no row engine yet: the counter is 0
  ThreeRows rows;
  // The handlers read the counter through this pointer during the later runs, so `rows` must
  // outlive them.
  ops.set_row_counter(&rows);
  CodeWriter w11 = code(0x10);
  w11.b({op::kInteger, 3, 127});
  EXPECT_EQ(run(w11), values.true_value());
  CodeWriter w12 = code(0x20);
  w12.b({op::kInteger, 3, 76});  // <>
  EXPECT_EQ(run(w12), values.false_value());
}

TEST_F(ValueOpcodesTest, TypeErrorAbortsTheEvaluation) {
  uint16_t text = text_constant(0x200, "ABC");
  CodeWriter w13 = code();
  // "ABC" is no number, so opcode 71 aborts and the return after it is not reached.
  w13.b({op::kInteger, 1}).op(op::kSegmentConstant, text).b({71, op::kReturnTop});
  EXPECT_EQ(cf.evaluate(w13.start()), kAbortedCode1);
  EXPECT_EQ(cf.pending_error(), 2179);
}

}  // namespace
}  // namespace marlin::testing
