#include <gtest/gtest.h>

#include "core/opcode_info.h"
#include "interpreter_fixture.h"

namespace marlin::testing {
namespace {

using ControlOpcodesTest = InterpreterTest;

// Pieces are written in the order listed, so where two overlap the later one overwrites the
// earlier.
struct JumpCase {
  const char* name;
  uint16_t start;
  std::vector<std::pair<uint16_t, std::vector<int>>> pieces;  // offset, bytes
  int32_t expected;
};

// Relative operands count from the opcode's own offset, modulo 65536: at offset 6, 0xFFFD means 6
// - 3 = 3, and 0xFFF0 + 0x13 wraps to 0x0003. In the straddling case the low operand byte is at
// 0xFFFF and the high one at 0x0000, which together give 0x0010.
TEST_F(ControlOpcodesTest, JumpsLandWhereTheirOperandSays) {
  const JumpCase cases[] = {
      {"relative forward from the opcode",
       0,
       {{0, {op::kJump, 5, 0}}, {3, {op::kInteger, 1, op::kReturnTop}}, {5, {op::kInteger, 2, op::kReturnTop}}},
       2},
      {"relative 0xFFFD goes three bytes back from the opcode",
       0,
       {{0, {op::kAbsJump, 6, 0}}, {3, {op::kInteger, 7, op::kReturnTop}}, {6, {op::kJump, 0xFD, 0xFF}}},
       7},
      {"94 and 95 are relative jumps too",
       0,
       {{0, {94, 4, 0}}, {4, {95, 4, 0}}, {8, {op::kInteger, 3, op::kReturnTop}}},
       3},
      {"relative jump wraps past the end of the segment",
       0xFFF0,
       {{0xFFF0, {op::kJump, 0x13, 0}}, {0x0003, {op::kInteger, 9, op::kReturnTop}}},
       9},
      {"an instruction that straddles the segment end reads its operand from offset 0",
       0xFFFE,
       {{0xFFFE, {op::kAbsJump, 0x10}}, {0x0000, {0x00}}, {0x0010, {op::kInteger, 4, op::kReturnTop}}},
       4},
  };
  for (const auto& c : cases) {
    for (const auto& [offset, bytes] : c.pieces) {
      auto w = code(offset);
      for (int v : bytes) w.byte(uint8_t(v));
    }
    EXPECT_EQ(integer_at(in.interpret(FarPtr{kCodeSeg, c.start})), c.expected) << c.name;
  }
}

TEST_F(ControlOpcodesTest, InlineDataAndConstantAddresses) {
  struct Case {
    const char* name;
    uint16_t start;
    std::vector<int> bytes;
    uint16_t pushed_offset;
  };
  const Case cases[] = {
      // 189 pushes the first data byte; the next instruction follows the data.
      {"189 at an odd data offset", 0x20, {op::kInlineData, 3, 0, 'a', 'b', 'c', op::kReturnTop}, 0x23},
      // 250 rounds the pushed address up to even, but the instruction still
      // ends W bytes after its operand.
      {"250 at an odd data offset", 0x20, {op::kInlineEven, 3, 0, 0, 'a', 'b', op::kReturnTop}, 0x24},
      {"250 at an even data offset", 0x21, {op::kInlineEven, 2, 0, 'a', 'b', op::kReturnTop}, 0x24},
      {"100 is relative to the entry offset", 0x40, {op::kEntryConstant, 0x10, 0, op::kReturnTop}, 0x50},
      {"101 is an absolute offset", 0x40, {op::kSegmentConstant, 0x10, 0, op::kReturnTop}, 0x10},
      // Operands and data that reach the end of the segment wrap to offset 0.
      {"100 whose operand wraps", 0xFFFE, {op::kEntryConstant, 0x10, 0, op::kReturnTop}, 0x000E},
      {"101 ending the segment", 0xFFFD, {op::kSegmentConstant, 0x34, 0x12, op::kReturnTop}, 0x1234},
      {"189 whose data wraps", 0xFFFB, {op::kInlineData, 6, 0, 1, 2, 3, 4, 5, 6, op::kReturnTop}, 0xFFFE},
      {"250 whose data wraps", 0xFFFA, {op::kInlineEven, 6, 0, 1, 2, 3, 4, 5, 6, op::kReturnTop}, 0xFFFE},
      {"250 rounded up to offset 0", 0xFFFC, {op::kInlineEven, 1, 0, 7, op::kReturnTop}, 0x0000},
  };
  for (const auto& c : cases) {
    auto w = code(c.start);
    for (int v : c.bytes) w.byte(uint8_t(v));
    EXPECT_EQ(FarPtr::unpack(in.interpret(FarPtr{kCodeSeg, c.start})), (FarPtr{kCodeSeg, c.pushed_offset}))
        << c.name;
  }
}

// Opcodes 211 to 216 need nothing on the stack, while 217 and 218 replace one entry, so those two
// cases push an integer first. The empty stack after each case shows that the operand does not
// stay behind.
TEST_F(ControlOpcodesTest, ConstantsAndTheNullResultsOfTheFileFunctions) {
  struct Case {
    std::vector<int> bytes;
    FarPtr expected;
  };
  const Case cases[] = {
      {{op::kTrue, op::kReturnTop}, values.true_value()},
      {{164, op::kReturnTop}, values.true_value()},
      {{op::kFalse, op::kReturnTop}, values.false_value()},
      {{211, op::kReturnTop}, values.interpreter_zero()},
      {{214, op::kReturnTop}, values.null_text()},
      {{215, op::kReturnTop}, values.null_value(kText)},
      {{216, op::kReturnTop}, values.null_value(kText)},
      {{op::kInteger, 5, 217, op::kReturnTop}, values.null_value(kInteger)},
      {{op::kInteger, 5, 218, op::kReturnTop}, values.null_value(kInteger)},
  };
  for (const auto& c : cases) {
    auto w = code();
    for (int v : c.bytes) w.byte(uint8_t(v));
    EXPECT_EQ(FarPtr::unpack(in.interpret(w.start())), c.expected) << "opcode " << c.bytes[0];
    EXPECT_EQ(in.stack_depth(), 0u);
  }
  // 217 and 218 release their operand: nothing is left in the arena.
  cf.release_statement_temporaries();
  code().b({op::kInteger, 5, 217, op::kReturnTop});
  in.interpret(code().start());
  EXPECT_EQ(values.arena().count(), 0);
}

// 255 is the largest operand byte; reading it as a signed byte would give -1.
TEST_F(ControlOpcodesTest, IntegerTemporaryHoldsTheOperandByte) {
  code().b({op::kInteger, 255, op::kReturnTop});
  uint32_t r = in.interpret(code().start());
  EXPECT_EQ(values.type_of(FarPtr::unpack(r)), kInteger);
  EXPECT_EQ(integer_at(r), 255);
}

// kPair ends the sequence itself and returns the record's address, so no kReturnTop follows. TRUE
// was pushed before FALSE and goes to offset 0, FALSE to offset 4; the integer below them takes no
// part.
TEST_F(ControlOpcodesTest, PairRecordHoldsTheOlderEntryFirst) {
  code().b({op::kInteger, 1, op::kTrue, op::kFalse, op::kPair});
  FarPtr record = FarPtr::unpack(in.interpret(code().start()));
  EXPECT_EQ(record, control_state.pair_record());
  EXPECT_EQ(mem.read32(record), values.true_value().packed());
  EXPECT_EQ(mem.read32(record.plus(4)), values.false_value().packed());
}

// The returning tests: each sequence pushes a marker, then the condition, then
// the opcode; a test that does not return goes on to return the marker.
TEST_F(ControlOpcodesTest, ConditionReturns) {
  // kOne and kTwo equal the raw codes that interpret returns, so they are compared directly.
  // kGoesOn is just a label: the result is then the address of the marker 42.
  enum Outcome { kOne = 1, kTwo = 2, kGoesOn = 0 };
  struct Case {
    uint8_t opcode;
    bool condition;
    bool analysis;
    Outcome outcome;
  };
  // Opcodes 173 and 88 return on either condition, with opposite codes. Each of 108 to 111 returns
  // on one condition only: 108 gives 1 on FALSE, 109 gives 2 on TRUE, 110 gives 1 on TRUE and 111
  // gives 2 on FALSE.
  const Case cases[] = {
      {173, true, false, kOne},   {173, false, false, kTwo},  {88, false, false, kOne},
      {88, true, false, kTwo},    {108, false, false, kOne},  {108, true, false, kGoesOn},
      {109, true, false, kTwo},   {109, false, false, kGoesOn}, {110, true, false, kOne},
      {110, false, false, kGoesOn}, {111, false, false, kTwo}, {111, true, false, kGoesOn},
      // While a condition is being analysed, 108 to 111 only drop their entry.
      {108, false, true, kGoesOn}, {109, true, true, kGoesOn},  {110, true, true, kGoesOn},
      {111, false, true, kGoesOn},
  };
  for (const auto& c : cases) {
    code().b({op::kInteger, 42, c.condition ? op::kTrue : op::kFalse, c.opcode, op::kReturnTop});
    // Set for each case, since the flag is interpreter state and not part of the code being run.
    in.set_condition_analysis(c.analysis);
    uint32_t r = in.interpret(code().start());
    if (c.outcome == kGoesOn)
      EXPECT_EQ(integer_at(r), 42) << int(c.opcode) << " " << c.condition << " " << c.analysis;
    else
      EXPECT_EQ(r, uint32_t(c.outcome)) << int(c.opcode) << " " << c.condition << " " << c.analysis;
  }
  code().b({op::kSatisfied});
  EXPECT_EQ(in.interpret(code().start()), 2u);
  code().b({244});
  EXPECT_EQ(in.interpret(code().start()), 2u);
}

// Writes `189 n <inner>` at offset 0 and returns the writer positioned after.
CodeWriter with_inner(CodeWriter w, const std::vector<int>& inner) {
  // The opcode and its 16-bit length take three bytes, so an inner sequence written from offset 0
  // starts at offset 3.
  w.op(op::kInlineData, uint16_t(inner.size()));
  for (int v : inner) w.byte(uint8_t(v));
  return w;
}

// Opcode 175 stands in for a service that aborts with code 2 (as a variable
// fetch does while a condition is analysed).
bool abort_code_2(Interpreter&, void*) { throw AbortEvaluation(2); }

TEST_F(ControlOpcodesTest, EvaluateToConditionTurnsCodesIntoValues) {
  table.install(Op::ERASE, abort_code_2);
  const std::vector<int> returns_two{op::kSatisfied};
  const std::vector<int> returns_one{op::kTrue, op::kNegate};
  const std::vector<int> returns_value{op::kInteger, 6, op::kReturnTop};

  auto run = [&](const std::vector<int>& inner) {
    with_inner(code(), inner).b({op::kEvalCondition, op::kReturnTop});
    return in.interpret(code().start());
  };
  EXPECT_EQ(FarPtr::unpack(run(returns_two)), values.true_value());
  EXPECT_EQ(FarPtr::unpack(run(returns_one)), values.false_value());
  EXPECT_EQ(integer_at(run(returns_value)), 6);
  EXPECT_EQ(in.stack_depth(), 0u);
}

TEST_F(ControlOpcodesTest, EvaluateToConditionPassesAbortsOn) {
  table.install(Op::ERASE, abort_code_2);
  struct Case {
    int inner_opcode;
    uint32_t outer_result;
  };
  for (auto c : {Case{op::kAbort, kAbortedCode1}, Case{175, kAbortedCode2}}) {
    cf.set_pending_error(0);
    // outer: evaluate the middle sequence, which runs 243 on the inner one.
    auto middle = with_inner(code(0x100), {c.inner_opcode}).b({op::kEvalCondition, op::kReturnTop});
    (void)middle;
    EXPECT_EQ(cf.evaluate(FarPtr{kCodeSeg, 0x100}), c.outer_result);
    EXPECT_EQ(cf.depth(), 0);
    EXPECT_EQ(cf.pending_error(), c.inner_opcode == op::kAbort ? kErrorEvaluationAborted : 0);
  }
}

TEST_F(ControlOpcodesTest, BranchContinuesOnlyOnTwo) {
  table.install(Op::ERASE, abort_code_2);
  struct Case {
    const char* name;
    std::vector<int> inner;
    bool continues;
  };
  const Case cases[] = {
      {"two continues", {op::kSatisfied}, true},
      {"one jumps", {op::kTrue, op::kNegate}, false},
      {"a Value address jumps", {op::kInteger, 2, op::kReturnTop}, false},
      {"an abort (0) jumps", {op::kAbort}, false},
      {"an abort (100) jumps", {175}, false},
  };
  for (const auto& c : cases) {
    auto w = with_inner(code(), c.inner);
    FarPtr inner_at{kCodeSeg, 3};
    uint16_t target = uint16_t(w.here().off + 4);
    // Continuing returns the top entry, which must still be the sequence.
    w.op(op::kBranch, target).b({op::kReturnTop}).b({op::kInteger, 77, op::kReturnTop});
    uint32_t r = in.interpret(code().start());
    if (c.continues)
      EXPECT_EQ(FarPtr::unpack(r), inner_at) << c.name;
    else
      EXPECT_EQ(integer_at(r), 77) << c.name;
  }
}

TEST_F(ControlOpcodesTest, ReturnEvaluatedGivesTheInnerResult) {
  with_inner(code(), {op::kInteger, 8, op::kReturnTop}).b({op::kReturnEvaluated});
  EXPECT_EQ(integer_at(in.interpret(code().start())), 8);
  EXPECT_EQ(cf.depth(), 0);
}

TEST_F(ControlOpcodesTest, ErrorsOfTheInstructionSet) {
  struct Case {
    uint8_t opcode;
    int fatal;
  };
  // 91 and 168 have no function; 78 is an absent command without a guard and
  // 97 one with both guards; 175 has nothing installed in this table.
  for (auto c : {Case{91, 0}, Case{168, 0}, Case{78, 7}, Case{97, 7}, Case{96, 7}, Case{175, 0}}) {
    code().b({c.opcode});
    expect_fatal(c.fatal, [&] { in.interpret(code().start()); }, "opcode " + std::to_string(c.opcode));
  }
  // Ending the run is signalled by its own exception with exit code 0, not as a fatal error, so
  // expect_fatal does not fit here.
  code().b({op::kEndRun});
  try {
    in.interpret(code().start());
    ADD_FAILURE() << "231 returned";
  } catch (const EndOfRun& e) {
    EXPECT_EQ(e.exit_code, 0);
  }
}

// The guards of absent commands are held in two places, and this walk over all 256 opcodes fails
// if one is changed without the other. The guard is compared for absent commands only.
TEST_F(ControlOpcodesTest, AbsentCommandGuardsAgreeWithTheOpcodeCatalogue) {
  for (int op = 0; op < 256; ++op) {
    const OpcodeInfo& info = opcode_info(uint8_t(op));
    EXPECT_EQ(is_absent_command(uint8_t(op)), info.kind == OpcodeKind::Absent) << op;
    if (info.kind == OpcodeKind::Absent) EXPECT_EQ(absent_command_guard(uint8_t(op)), info.guard) << op;
  }
}

// No evaluate encloses this run, so the abort reaches the caller as an exception carrying its code
// and error. The pushed integer must still be gone from the stack.
TEST_F(ControlOpcodesTest, AbortAtTheTopLevelLeavesInterpretWithTheErrorCode) {
  code().b({op::kInteger, 1, op::kAbort});
  try {
    in.interpret(code().start());
    ADD_FAILURE() << "opcode 0 returned";
  } catch (const AbortEvaluation& a) {
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.pending, kErrorEvaluationAborted);
  }
  EXPECT_EQ(in.stack_depth(), 0u);
}

class SmallStackTest : public InterpreterTest {
 protected:
  SmallStackTest() : InterpreterTest(8) {}
};

TEST_F(SmallStackTest, OverflowingTheOperandStackIsFatalErrorSix) {
  // Each pushes forever: TRUE, a constant, inline data.
  const std::vector<std::vector<int>> loops = {
      {op::kTrue, op::kJump, 0xFF, 0xFF},
      {op::kEntryConstant, 0, 0, op::kJump, 0xFD, 0xFF},
      {op::kSegmentConstant, 0, 0, op::kJump, 0xFD, 0xFF},
      {op::kInlineData, 0, 0, op::kJump, 0xFD, 0xFF},
  };
  for (const auto& loop : loops) {
    auto w = code();
    for (int v : loop) w.byte(uint8_t(v));
    expect_fatal(6, [&] { in.interpret(code().start()); });
    EXPECT_EQ(in.stack_depth(), 0u);
  }
}

TEST_F(SmallStackTest, PoppingBelowTheRegionIsFatalErrorSix) {
  // The outer region holds an entry; the nested call must not reach it.
  with_inner(code(), {op::kReturnTop}).b({op::kReturnEvaluated});
  // The inner kReturnTop finds its own region empty. The limit tested is the bottom of the region,
  // not of the whole stack, which still holds the outer entry.
  expect_fatal(6, [&] { in.interpret(code().start()); });
}

}  // namespace
}  // namespace marlin::testing
