/*
 * Runs short byte sequences through the interpreter and checks how commands, nested evaluations,
 * aborts and statement ends leave the stack, arena, depth and error codes. Handlers are installed
 * on opcodes first; those that keep records get a shared Probe through their void* context, which
 * the tests read once interpret or evaluate has returned. A handler that returns false lets the
 * sequence go on to its next byte, and one that returns true ends it. The later tests feed
 * scripted keys to the console and compare the prompts, the reported codes and the way the run
 * ends.
 */
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace marlin::testing {
namespace {

// Test commands, installed on opcodes that the control opcodes leave free.
constexpr uint8_t kCommand = 175;         // unguarded, operand byte, service takes one entry
constexpr uint8_t kGuardedCommand = 179;  // guard 2, evaluates the sequence on top of the stack
constexpr uint8_t kWritingCommand = 200;  // guard 3
constexpr uint8_t kProbe = 196;           // records the region size, pushes nothing
constexpr uint8_t kDescend = 198;         // nests evaluations down to a target depth

// Shared by the fixture's handlers and its tests. Counts and region sizes add up over several runs
// within one test, while seen is cleared by each service that fills it. GoogleTest builds a new
// fixture per test, so nothing carries over to the next.
struct Probe {
  std::vector<uint32_t> region_sizes;
  int service_calls = 0;
  std::vector<uint32_t> seen;  // entries the last service saw, top first
  // Set before a run: descend nests until the depth reaches this value, then either returns a
  // result or aborts.
  int target_depth = 0;
  int deepest = 0;
  bool abort_at_target = false;
  ValueSpace* values = nullptr;
};

// Valid only for handlers installed with &p as their context. Those installed without one leave
// the parameter unnamed and must not call this.
Probe& probe(void* c) { return *static_cast<Probe*>(c); }

// The operand is pushed before run_command, so the service finds it as entry 0 with the
// statement's own entries below it.
bool unguarded_command(Interpreter& in, void* c) {
  uint8_t operand = in.fetch_u8();
  in.push(operand);
  in.run_command(guard::kNone, [&] {
    Probe& p = probe(c);
    ++p.service_calls;
    p.seen.clear();
    for (uint32_t i = 0; i < in.region_size(); ++i) p.seen.push_back(in.peek(i));
    // Leaves the rest of the statement's entries in place on purpose: a probe that then reads size
    // 0 proves that run_command emptied the region, not the service.
    in.pop();  // uses only its operand
  });
  return false;
}

// B then L, as the row statistics command takes them.
bool block_command(Interpreter& in, void* c) {
  uint8_t flags = in.fetch_u8();
  InlineData block = in.fetch_inline();
  in.push(uint32_t(flags));
  // Takes two entries, the header and then the data address, so the service sees address, header,
  // flags from the top down.
  in.push(block);
  in.run_command(guard::kNone, [&] {
    Probe& p = probe(c);
    p.seen.clear();
    for (uint32_t i = 0; i < in.region_size(); ++i) p.seen.push_back(in.peek(i));
  });
  return false;
}

bool guarded_command(Interpreter& in, void* c) {
  in.run_command(guard::kNotWhileCommand, [&] {
    // Counted before the nested evaluation, so a refusal further in still leaves this call in the
    // count.
    ++probe(c).service_calls;
    // The sequence runs while the outer command is still in progress, which is what lets a test
    // start a second guarded command inside the first.
    in.control().evaluate(in.peek_ptr());
  });
  return false;
}

bool writing_command(Interpreter& in, void* c) {
  in.run_command(guard::kBoth, [&] { ++probe(c).service_calls; });
  return false;
}

bool record_region(Interpreter& in, void* c) {
  probe(c).region_sizes.push_back(in.region_size());
  return false;
}

// Calls itself through the interpreter: each evaluation starts the same one-byte sequence one
// depth further down. The literal address must therefore be where code() places its first byte.
bool descend(Interpreter& in, void* c) {
  Probe& p = probe(c);
  ControlFlow& cf = in.control();
  // Recorded on entry, before any further nesting, so a refused evaluation leaves the last depth
  // that really ran.
  if (cf.depth() > p.deepest) p.deepest = cf.depth();
  // Each level makes a temporary, so the frames have arena states to restore.
  in.push(p.values->new_integer(cf.depth()));
  if (cf.depth() < p.target_depth) {
    uint32_t r = cf.evaluate(FarPtr{0x3000, 0});
    // Hands the nested result up unchanged, so the outermost caller receives what the deepest
    // level set, for example 23 for a target of 23.
    in.set_result(r);
  } else if (p.abort_at_target) {
    cf.abort_evaluation(1, 2179);
  } else {
    in.set_result(uint32_t(cf.depth()));
  }
  // Ends the sequence here; the tests put no return opcode after this command.
  return true;
}

class ControlFlowTest : public InterpreterTest {
 protected:
  ControlFlowTest() {
    p.values = &values;
    table.install(kCommand, unguarded_command, &p);
    table.install(kGuardedCommand, guarded_command, &p);
    table.install(kWritingCommand, writing_command, &p);
    table.install(kProbe, record_region, &p);
    table.install(kDescend, descend, &p);
  }
  // The lambda captures nothing and reads the flag through its context pointer, so the answer
  // follows the member's value at the time of the call.
  void set_read_only(bool on) {
    read_only = on;
    in.set_read_only_probe([](void* c) { return *static_cast<bool*>(c); }, &read_only);
  }

  Probe p;
  bool read_only = false;
};

TEST_F(ControlFlowTest, CommandSeesItsOperandOnTopAndLeavesTheRegionEmpty) {
  code().b({op::kInteger, 1, op::kTrue, op::kFalse, kCommand, 9, kProbe, op::kReturn});
  in.interpret(code().start());
  // ASSERT rather than EXPECT, because the indexing below needs the entries to exist. The four are
  // the operand, false, true and the integer at the bottom.
  ASSERT_EQ(p.seen.size(), 4u);
  EXPECT_EQ(p.seen[0], 9u);  // the operand, then the statement's entries, most recent first
  EXPECT_EQ(FarPtr::unpack(p.seen[1]), values.false_value());
  EXPECT_EQ(FarPtr::unpack(p.seen[2]), values.true_value());
  EXPECT_EQ(p.region_sizes, std::vector<uint32_t>{0});
}

TEST_F(ControlFlowTest, InlineBlockOperandIsPushedAsHeaderThenDataAddress) {
  table.install(Op::STATS, block_command, &p);
  // header 0x3002: flags 3, two data bytes; the probe after it must run.
  code().b({op::kTrue, 248, 0x21, 0x02, 0x30, 'x', 'y', kProbe, op::kReturn});
  in.interpret(code().start());
  // The data address has offset 5: kTrue is at 0, the command at 1, its flags byte at 2 and the
  // header, low byte first, at 3 and 4.
  EXPECT_EQ(p.seen, (std::vector<uint32_t>{FarPtr{kCodeSeg, 5}.packed(), 0x3002, 0x21,
                                           values.true_value().packed()}));
  EXPECT_EQ(p.region_sizes, std::vector<uint32_t>{0});
}

TEST_F(ControlFlowTest, CommandEmptiesOnlyItsOwnRegion) {
  // The nested call's command empties the nested region; the outer region
  // keeps its entry and gets the nested result pushed by 243.
  code(0x100).b({op::kTrue, kCommand, 1, kProbe, op::kInteger, 9, op::kReturnTop});
  code().b({op::kInteger, 5}).op(op::kSegmentConstant, 0x100).b({op::kEvalCondition, kProbe, op::kReturn});
  in.interpret(code().start());
  // The nested probe runs first and sees 0. The outer one sees 2, the integer 5 and the nested
  // result; had the command emptied the whole stack, it would see 1.
  EXPECT_EQ(p.region_sizes, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(in.stack_depth(), 0u);
}

// The inner command has no address on its stack. That does no harm, because the guard refuses it
// before the service could peek, which is also why the count stays at 1.
TEST_F(ControlFlowTest, GuardedCommandInsideAnotherIsFatalErrorSeven) {
  code(0x100).b({kGuardedCommand});  // the inner sequence runs the command again
  code().op(op::kSegmentConstant, 0x100).b({kGuardedCommand, op::kReturn});
  expect_fatal(7, [&] { in.interpret(code().start()); });
  EXPECT_EQ(p.service_calls, 1);
  EXPECT_FALSE(in.command_in_progress());
}

bool failing_guarded_command(Interpreter& in, void*) {
  in.run_command(guard::kNotWhileCommand, [&] { in.control().abort_evaluation(1, 2044); });
  return false;
}

TEST_F(ControlFlowTest, MarkIsClearedWhenTheServiceItselfAborts) {
  // Replaces the fixture's handler on this opcode for this test only, with one that neither counts
  // calls nor uses a context.
  table.install(kWritingCommand, failing_guarded_command);
  code().b({kWritingCommand});
  // evaluate supplies the level that catches the abort, turning its code 1 into the result and its
  // second argument into the pending error.
  EXPECT_EQ(cf.evaluate(code().start()), kAbortedCode1);
  EXPECT_EQ(cf.pending_error(), 2044);
  EXPECT_FALSE(in.command_in_progress());

  // The next guarded command runs instead of ending the run with fatal error 7.
  code(0x200).b({op::kSatisfied});
  code(0x300).op(op::kSegmentConstant, 0x200).b({kGuardedCommand, op::kReturn});
  in.interpret(FarPtr{kCodeSeg, 0x300});
  EXPECT_EQ(p.service_calls, 1);
}

TEST_F(ControlFlowTest, ReadOnlyDatabaseSkipsChangingCommandsWithErrorCode41) {
  set_read_only(true);
  // Temporaries of the statement are released and the region emptied; the
  // code goes on after the command. 97 is an absent command with both guards.
  for (uint8_t command : {kWritingCommand, uint8_t(97)}) {
    // Without this reset, the 41 left by the first round would satisfy the check in the second.
    cf.set_pending_error(0);
    code().b({op::kInteger, 1, op::kInteger, 2, command, kProbe, op::kInteger, 3, op::kReturnTop});
    uint32_t r = in.interpret(code().start());
    EXPECT_EQ(integer_at(r), 3) << int(command);
    EXPECT_EQ(p.region_sizes.back(), 0u) << int(command);
    EXPECT_EQ(cf.pending_error(), 41) << int(command);
    EXPECT_EQ(values.arena().count(), 1) << int(command);  // only the 3 made after the skip
    cf.release_statement_temporaries();
  }
  EXPECT_EQ(p.service_calls, 0);

  // A guard-2 command is not refused by a read-only database.
  code(0x200).b({op::kSatisfied});
  code().op(op::kSegmentConstant, 0x200).b({kGuardedCommand, op::kReturn});
  in.interpret(code().start());
  EXPECT_EQ(p.service_calls, 1);
}

TEST_F(ControlFlowTest, NotWhileCommandIsTestedBeforeReadOnly) {
  set_read_only(true);
  code(0x100).b({kWritingCommand});
  code().op(op::kSegmentConstant, 0x100).b({kGuardedCommand, op::kReturn});
  // Both reasons to refuse hold for the inner command. Testing read-only first would skip it with
  // ErrorCode 41 instead of ending in fatal error 7.
  expect_fatal(7, [&] { in.interpret(code().start()); });
}

TEST_F(ControlFlowTest, TwentyThreeNestedEvaluationsWorkTheTwentyFourthIsFatal) {
  code().b({kDescend});

  // Depths 0 to 22 each call evaluate, which makes 23 evaluations, and depth 23 sets the result.
  p.target_depth = 23;
  EXPECT_EQ(in.interpret(code().start()), 23u);
  EXPECT_EQ(p.deepest, 23);
  EXPECT_EQ(cf.depth(), 0);
  EXPECT_EQ(values.arena().count(), 1);  // depth 0's own; every deeper one was released

  p.target_depth = 24;
  expect_fatal(3, [&] { in.interpret(code().start()); });
  // The evaluation requested at depth 23 is refused before descend runs again, so 24 is never
  // recorded.
  EXPECT_EQ(p.deepest, 23);
}

TEST_F(ControlFlowTest, AbortAtTheDeepestLevelReturnsToTheInnermostEvaluation) {
  code().b({kDescend});
  p.target_depth = 23;
  p.abort_at_target = true;
  // depth 22's evaluate catches the abort and returns 0; every level above
  // passes that result up unchanged.
  EXPECT_EQ(in.interpret(code().start()), kAbortedCode1);
  // The abort was raised with 2179, so the constant has to equal that number.
  EXPECT_EQ(cf.pending_error(), kErrorEvaluationAborted);
  EXPECT_EQ(cf.depth(), 0);
  EXPECT_EQ(in.stack_depth(), 0u);
}

// Has no return statement because abort_evaluation leaves by an exception. The foreign instruction
// pointer set before it makes a missing restore visible.
bool enter_block_and_abort(Interpreter& in, void*) {
  // A depth of its own (as a procedure run enters) that is never left.
  in.control().enter_depth(CallFrames::kNoTypeContext);
  in.set_ip(FarPtr{0x4000, 0});
  in.control().abort_evaluation(1);
}

TEST_F(ControlFlowTest, AbortThroughAnUnleftDepthComesBackToTheEvaluation) {
  table.install(kDescend, enter_block_and_abort);
  code(0x100).b({kDescend});
  FarPtr ip{kCodeSeg, 0x42};
  in.set_ip(ip);
  EXPECT_EQ(cf.evaluate(FarPtr{kCodeSeg, 0x100}), kAbortedCode1);
  // evaluate enters depth 1 and the handler depth 2. Leaving a single level would end at 1, so
  // evaluate has to go back to the depth it started from.
  EXPECT_EQ(cf.depth(), 0);
  EXPECT_EQ(in.ip(), ip);
}

TEST_F(ControlFlowTest, EvaluateRestoresPointerArenaAndTypeContext) {
  code(0x100).b({op::kInteger, 1, op::kInteger, 2, op::kAbort});
  cf.frames().set_type_context(kDate);

  FarPtr ip{kCodeSeg, 0x55};
  in.set_ip(ip);
  // Belongs to the caller and must survive, while the integers 1 and 2 made by the nested sequence
  // are released by the abort.
  values.new_integer(5);
  ArenaState before = values.arena().state();
  EXPECT_EQ(cf.evaluate(FarPtr{kCodeSeg, 0x100}), kAbortedCode1);
  EXPECT_EQ(in.ip(), ip);
  EXPECT_EQ(values.arena().state(), before);
  EXPECT_EQ(cf.frames().type_context(1), kDate);  // the nested depth inherited it
  EXPECT_EQ(cf.frames().type_context(), kDate);
}

// A namespace-scope variable, since the handler is installed without a context and the frame's
// state has to be read while the nested depth is still active.
BlockState recorded_block_state;
bool record_block_state(Interpreter& in, void*) {
  recorded_block_state = in.control().frames().current().block_state;
  return false;
}

TEST_F(ControlFlowTest, ANestedEvaluationHasNoBlockOfItsOwnWhereAProcedureRanBefore) {
  // Depth 1 as a procedure run leaves it: its block loaded, then left.
  CallFrame& procedure = cf.enter_depth(CallFrames::kNoTypeContext);
  procedure.block_length = 64;
  procedure.block_state = BlockState::kLoaded;
  // Back at depth 0, so the evaluation below enters depth 1 again and meets the values just
  // written there. Unless entry resets them, the probe would read kLoaded.
  cf.leave_depth();

  table.install(kProbe, record_block_state);
  code(0x100).b({kProbe, op::kSatisfied});
  EXPECT_EQ(cf.evaluate(FarPtr{kCodeSeg, 0x100}), kConditionSatisfied);
  EXPECT_EQ(recorded_block_state, BlockState::kNoOwnBlock);
}

TEST_F(ControlFlowTest, ReleaseStatementTemporariesFreesWhatTheDepthMade) {
  values.new_integer(1);
  values.new_integer(2);
  cf.release_statement_temporaries();
  EXPECT_EQ(values.arena().count(), 0);
}

// --- end of statement and the prompts ---

TEST_F(ControlFlowTest, EndOfStatementReportsAndRecordsTheErrorCode) {
  struct Case {
    int16_t pending;
    bool error_messages;
    std::vector<int> reported;
    int16_t last;
    int32_t error_variable;
  };
  // The switch silences only the report; the code is recorded either way. The error variable reads
  // the 16-bit code as unsigned, so -5 becomes 65536 - 5 = 65531, while last_error keeps -5.
  const Case cases[] = {
      {2059, true, {2059}, 2059, 2059},
      {2059, false, {}, 2059, 2059},
      {-5, true, {-5}, -5, 65531},
      {0, true, {}, 0, 0},
  };
  for (const auto& c : cases) {
    reporter.reported.clear();
    switches.error_messages = c.error_messages;
    cf.set_pending_error(c.pending);
    code().b({op::kEndStatement, op::kReturn});
    in.interpret(code().start());
    EXPECT_EQ(reporter.reported, c.reported) << c.pending;
    EXPECT_EQ(cf.last_error(), c.last) << c.pending;
    EXPECT_EQ(cf.error_variable_value(), c.error_variable) << c.pending;
    EXPECT_EQ(cf.pending_error(), 0);
  }
  // A statement without error after one with: the error variable reads 0.
  cf.set_pending_error(41);
  // The first end records 41 and clears the pending code, so the second has 0 to record and
  // overwrites it.
  code().b({op::kEndStatement, op::kEndStatement, op::kReturn});
  in.interpret(code().start());
  EXPECT_EQ(cf.error_variable_value(), 0);
}

TEST_F(ControlFlowTest, AbortPromptAsksOnlyWhenAKeyIsWaitingAndTheCheckIsOn) {
  struct Case {
    const char* name;
    bool interrupt_check;
    int waiting;
    // The first key is the one already waiting, which is read and dropped. The second answers the
    // question, so {'x', kEsc} aborts because of the ESC.
    std::vector<uint16_t> keys;
    int result;
    bool asked;
  };
  const Case cases[] = {
      {"no key waiting", true, 0, {}, 0, false},
      {"check off", false, 1, {kEnter}, 0, false},
      {"other key", true, 1, {'x', kEnter}, 0, true},
      {"ESC", true, 1, {'x', kEsc}, -1, true},
      {"Ctrl-Break reads as ESC", true, 1, {kEsc, kEsc}, -1, true},
  };
  for (const auto& c : cases) {
    console.keys.assign(c.keys.begin(), c.keys.end());
    console.keys_waiting = c.waiting;
    console.screen_only_text.clear();
    switches.interrupt_check = c.interrupt_check;
    // A request stays set until it is cleared, so one from an earlier case would spoil the check
    // below.
    cf.clear_abort_request();
    EXPECT_EQ(cf.abort_prompt(), c.result) << c.name;
    EXPECT_EQ(cf.abort_requested(), c.result == -1) << c.name;
    EXPECT_EQ(console.screen_only_text,
              c.asked ? "\nPress [ESC] to abort, any key else to continue\n" : "")
        << c.name;
    EXPECT_TRUE(console.other_text.empty()) << c.name;
  }
}

TEST_F(ControlFlowTest, EndOfStatementPrompts) {
  struct Case {
    const char* name;
    int16_t pending;
    bool requested_before;
    int waiting;
    std::vector<uint16_t> keys;
    bool ends_run;
    bool requested_after;
    // The QUIT question gets its closing newline only when the run continues; after ESC the text
    // stops at the question.
    const char* screen;
  };
  const Case cases[] = {
      {"ESC then another key continues and clears the request", 0, false, 1, {'x', kEsc, kEnter}, false, false,
       "\nPress [ESC] to abort, any key else to continue\nType [ESC] to QUIT, any other key to continue \n"},
      {"ESC then ESC ends the run", 0, false, 1, {'x', kEsc, kEsc}, true, true,
       "\nPress [ESC] to abort, any key else to continue\nType [ESC] to QUIT, any other key to continue "},
      {"a request from the paging prompt asks QUIT at once", 0, true, 1, {kEnter}, false, false,
       "Type [ESC] to QUIT, any other key to continue \n"},
      {"a statement with an error does not ask the abort question", 2059, false, 1, {'x'}, false, false, ""},
      {"but asks QUIT when a request is pending", 2059, true, 0, {kEnter}, false, false,
       "Type [ESC] to QUIT, any other key to continue \n"},
  };
  for (const auto& c : cases) {
    console.keys.assign(c.keys.begin(), c.keys.end());
    console.keys_waiting = c.waiting;
    console.screen_only_text.clear();
    cf.clear_abort_request();
    if (c.requested_before) cf.request_abort();
    cf.set_pending_error(c.pending);
    bool ended = false;
    try {
      cf.end_of_statement();
    } catch (const EndOfRun& e) {
      ended = true;
      EXPECT_EQ(e.exit_code, 0);
    }
    EXPECT_EQ(ended, c.ends_run) << c.name;
    EXPECT_EQ(cf.abort_requested(), c.requested_after) << c.name;
    EXPECT_EQ(console.screen_only_text, c.screen) << c.name;
    // Holds after EndOfRun too, so the screen-only mode has to be left even when an exception
    // passes through the prompt.
    EXPECT_EQ(console.screen_only_depth, 0) << c.name;
  }
}

// A quiet keyboard lets most statement ends be decided without a poll; the
// ErrorCode, an abort requested earlier and a termination request must still
// come out as they do on any other keyboard.
TEST_F(ControlFlowTest, EndOfStatementOnAQuietKeyboard) {
  enum class Ends { kNo, kQuit, kTermination };
  struct Case {
    const char* name;
    bool interrupt_check;
    int16_t pending;
    bool requested_before;
    bool termination;
    std::vector<uint16_t> keys;
    Ends ends;
    int16_t last;
    std::string screen;
  };
  const std::string quit = "Type [ESC] to QUIT, any other key to continue ";
  const Case cases[] = {
      {"nothing to do", true, 0, false, false, {}, Ends::kNo, 0, ""},
      {"nothing to do, check off", false, 0, false, false, {}, Ends::kNo, 0, ""},
      {"an ErrorCode is reported", true, 2059, false, false, {}, Ends::kNo, 2059, ""},
      {"an ErrorCode is reported, check off", false, 2059, false, false, {}, Ends::kNo, 2059, ""},
      {"a request asks QUIT", true, 0, true, false, {kEnter}, Ends::kNo, 0, quit + "\n"},
      {"a request asks QUIT, check off", false, 0, true, false, {kEsc}, Ends::kQuit, 0, quit},
      {"a termination request ends the run", true, 0, false, true, {}, Ends::kTermination, 0, ""},
      {"with the check off nothing is polled", false, 0, false, true, {}, Ends::kNo, 0, ""},
  };
  console.set_keys_quiet(true);
  for (const auto& c : cases) {
    switches.interrupt_check = c.interrupt_check;
    // The quit case leaves its request set. It has to go before the statement end below, which
    // would otherwise ask QUIT while setting up the next case.
    cf.clear_abort_request();
    cf.set_pending_error(41);
    cf.end_of_statement();  // the last ErrorCode is 41 before each case
    console.keys.assign(c.keys.begin(), c.keys.end());
    console.screen_only_text.clear();
    reporter.reported.clear();
    if (c.requested_before) cf.request_abort();
    cf.set_pending_error(c.pending);
    // Set only after the preparing statement end, which could otherwise throw outside the try
    // block.
    platform::detail::g_termination_request = c.termination ? 15 : 0;
    Ends ended = Ends::kNo;
    try {
      code().b({op::kEndStatement, op::kReturn});
      in.interpret(code().start());
    } catch (const EndOfRun&) {
      ended = Ends::kQuit;
    } catch (const platform::TerminationRequested&) {
      ended = Ends::kTermination;
    }
    // The flag is global and outlives the fixture. The case with the check off never acts on it,
    // so it is reset here before anything else can poll it.
    platform::detail::g_termination_request = 0;
    EXPECT_EQ(ended, c.ends) << c.name;
    // Starting from 41, a 0 here shows that the code was recorded even when the run then ended by
    // QUIT or termination.
    EXPECT_EQ(cf.last_error(), c.last) << c.name;
    EXPECT_EQ(reporter.reported, c.pending ? std::vector<int>{c.pending} : std::vector<int>{}) << c.name;
    EXPECT_EQ(cf.abort_requested(), c.ends == Ends::kQuit) << c.name;
    EXPECT_EQ(console.screen_only_text, c.screen) << c.name;
    // Each case lists exactly the keys its prompts should read, so a leftover key means that a
    // question was not asked.
    EXPECT_TRUE(console.keys.empty()) << c.name;
  }
}

TEST_F(ControlFlowTest, BranchAsksTheAbortQuestionAfterTheTest) {
  console.keys = {'x', kEsc};
  console.keys_waiting = 1;
  code(0x100).b({op::kSatisfied});
  code().op(op::kSegmentConstant, 0x100).op(op::kBranch, 0).b({op::kReturn});
  in.interpret(code().start());
  // The branch only notes the request and the run returns normally; the QUIT question belongs to
  // the end of a statement.
  EXPECT_TRUE(cf.abort_requested());
}

TEST_F(ControlFlowTest, FatalErrorReportIsOnTheScreenWithBothSwitchesOn) {
  switches.error_messages = false;
  switches.notice_messages = false;
  cf.report_fatal_error(3);
  EXPECT_TRUE(console.routed_to_screen);
  EXPECT_TRUE(switches.error_messages);
  EXPECT_TRUE(switches.notice_messages);
  // The reported number is 30000 plus the fatal error, here 3. Both switches start off to show
  // that the report turns them on itself.
  EXPECT_EQ(reporter.fatal, std::vector<int>{30003});
}

TEST_F(ControlFlowTest, UnrecoveredAbortIsReportedWithItsErrorCode) {
  switches.error_messages = false;
  cf.report_unrecovered_abort(AbortEvaluation(1, 2044));
  cf.report_unrecovered_abort(AbortEvaluation(2));
  // The second abort carries no error code of its own, so 2179 is reported for it. Both appear
  // although error messages are switched off.
  EXPECT_EQ(reporter.reported, (std::vector<int>{2044, 2179}));
  EXPECT_TRUE(console.routed_to_screen);
}

}  // namespace
}  // namespace marlin::testing
