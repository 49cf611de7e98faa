#pragma once
// Control flow above single instructions: nested evaluation with its recovery
// from aborts, the call frames, the pending and last ErrorCode, the end of a
// statement, the two keyboard prompts that let the user stop a run, and the
// reporting of fatal errors.
//
// The three ways out of normal flow are exceptions (base/errors.h):
//  - FatalError(n): thrown where it happens (fatal_error). It passes through
//    every evaluate; the entry routine catches it, calls report_fatal_error(n)
//    and exits with code 1 without the orderly close.
//  - AbortEvaluation(code, pending): caught by the innermost evaluate, which
//    stores `pending` (when not 0) as the pending ErrorCode, puts its frame
//    back and returns 0 (code 1) or 100 (code 2). An abort with no evaluation
//    active reaches the entry routine, which calls report_unrecovered_abort
//    and exits with code 1: a clear message, never a crash.
//  - EndOfRun(code): the orderly end (END, ESC at the QUIT prompt). The
//    entry routine runs end_run.
#include <cstdint>

#include "base/errors.h"
#include "core/call_frames.h"
#include "core/console_port.h"
#include "core/interpreter.h"
#include "core/run_switches.h"
#include "values/scratch_arena.h"

namespace marlin {

// What control flow needs of the messages: the end-of-statement report and
// the fatal message. The messages of the runtime implement it.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // The message of a pending ErrorCode, as written at the end of a statement.
  virtual void report_pending_error(int16_t code) = 0;
  // Message `number` in the fatal form (bell first when the bell is on).
  virtual void write_fatal_message(int number) = 0;
};

// Results of evaluate besides a Value reference or a condition code.
inline constexpr uint32_t kAbortedCode1 = 0;
inline constexpr uint32_t kAbortedCode2 = 100;
// Condition codes: what a tested code sequence returns.
inline constexpr uint32_t kConditionNotSatisfied = 1;
inline constexpr uint32_t kConditionSatisfied = 2;

// ErrorCodes the runtime core sets.
inline constexpr int16_t kErrorReadOnlyDatabase = 41;
inline constexpr int16_t kErrorConversionOperand = 2044;
inline constexpr int16_t kErrorInvalidVariableName = 2177;
inline constexpr int16_t kErrorCannotAssign = 2178;
inline constexpr int16_t kErrorEvaluationAborted = 2179;

// Fatal error numbers raised by the runtime core (message 30000 + n).
namespace fatal {
inline constexpr int kNoFunction = 0;
inline constexpr int kBadTypeCode = 1;
inline constexpr int kArenaFull = 2;
inline constexpr int kTooDeep = 3;
inline constexpr int kBlockNotFound = 4;
inline constexpr int kStackExhausted = 6;
inline constexpr int kAbsentCommand = 7;
inline constexpr int kVariablesFull = 8;
inline constexpr int kMemoryExhausted = 58;
}  // namespace fatal

class ControlFlow {
 public:
  // Attaches itself to the interpreter. Frame 0 (the main block's) records
  // the arena's state as it is now; start-up fills its block fields.
  ControlFlow(Interpreter& interpreter, ScratchArena& arena, ConsolePort& console,
              RunSwitches& switches, ErrorReporter& reporter);
  ControlFlow(const ControlFlow&) = delete;
  ControlFlow& operator=(const ControlFlow&) = delete;

  Interpreter& interpreter() { return in_; }
  CallFrames& frames() { return frames_; }
  const CallFrames& frames() const { return frames_; }
  int depth() const { return frames_.depth(); }

  // Nested evaluation of the code at `code`, one depth deeper (fatal error 3
  // at depth 24), with its own recovery point. Returns what the code returned
  // (a Value reference or a condition code), or 0 / 100 after an abort with
  // code 1 / 2. The instruction pointer and the scratch arena are put back
  // whichever way the code ends, so a result Value made inside lies in freed
  // scratch space: use or copy it before making further temporaries.
  uint32_t evaluate(CodeAddress code);
  // Enters depth + 1 (fatal error 3 at 24) for a nested evaluation or a
  // block of its own: the new frame saves the instruction pointer and the
  // arena state as they are now. The block loader fills the block fields.
  CallFrame& enter_depth(uint8_t type_context) { return frames_.enter(in_.ip(), arena_.state(), type_context); }
  // Leaves the current depth: the instruction pointer and the arena state are
  // put back from its frame.
  void leave_depth() { leave_depth(frames_.depth()); }
  // Leaves depth d and every depth above it that was not left (an exception
  // unwinding through them): puts back what frame d saved; depth = d - 1.
  void leave_depth(int d) {
    if (d <= 0 || d > frames_.depth()) return;
    const CallFrame& f = frames_.frame_within_depth(d);
    in_.set_ip(f.ip);
    arena_.restore(f.arena);
    frames_.leave_to(d - 1);
  }

  // Nested evaluations active now (0 at the top level of a block).
  int evaluations_active() const { return evaluations_active_; }

  // Leaves the innermost active evaluation (code 1 or 2), setting `pending`
  // first when it is not 0.
  [[noreturn]] void abort_evaluation(int code, int16_t pending = 0);

  // Raises fatal error n (see report_fatal_error for what the user sees).
  [[noreturn]] void fatal_error(int n);

  // The pending ErrorCode: a later call overwrites an earlier one; 0 = none.
  void set_pending_error(int16_t code) { pending_error_ = code; }
  int16_t pending_error() const { return pending_error_; }
  // The ErrorCode of the last end of statement (0 after one without error).
  int16_t last_error() const { return last_error_; }
  // The error variable's value: the last ErrorCode as an unsigned 16-bit
  // number in a 32-bit INTEGER (-5 reads as 65531).
  int32_t error_variable_value() const { return int32_t(uint16_t(last_error_)); }

  // Frees every temporary made since the current depth was entered.
  void release_statement_temporaries() { arena_.restore(frames_.current().arena); }

  // Opcode 83: reports the pending ErrorCode (when the error-message switch
  // is on), records it as the last ErrorCode, and gives the user the chance
  // to stop the run.
  //
  // Inline for the common case, a statement without an ErrorCode while no
  // abort is requested and no key can be waiting: what is left is the
  // termination request a poll honours. Everything else, that request
  // included, takes the whole way, which decides alike.
  void end_of_statement() {
    if (pending_error_ == 0 && !abort_requested_ &&
        (!switches_.interrupt_check || (console_.poll_is_quiet() && platform::termination_request() == 0))) [[likely]] {
      last_error_ = 0;
      return;
    }
    end_of_statement_in_full();
  }
  void end_of_statement_in_full();

  // When the interrupt check is on and a key is waiting: consumes it and asks
  // "Press [ESC] to abort, any key else to continue". ESC sets the abort
  // request and returns -1; otherwise (or when not asked) returns 0.
  int abort_prompt() {
    if (!switches_.interrupt_check || !console_.poll_key_waiting()) return 0;
    return ask_abort_question();
  }
  // Asks "Type [ESC] to QUIT, any other key to continue ". ESC ends the run
  // (EndOfRun(0)); any other key clears the abort request.
  void quit_prompt();
  // end_of_statement with a pending ErrorCode.
  void end_of_statement_with_error();
  // The rest of abort_prompt, once a key is waiting.
  int ask_abort_question();

  // Counts the abort and QUIT questions asked: what runs compiled can tell
  // whether an end of statement or a poll did more than look at the keyboard.
  uint32_t questions_asked() const { return questions_asked_; }

  // Set by ESC at the abort prompt or at the output paging prompt; cleared by
  // the QUIT prompt.
  bool abort_requested() const { return abort_requested_; }
  void request_abort() { abort_requested_ = true; }
  void clear_abort_request() { abort_requested_ = false; }

  // The reporting path of a fatal error, run by the entry routine when it
  // catches FatalError: output to the screen only, both message switches on,
  // message 30000 + n in the fatal form.
  void report_fatal_error(int n);
  // Run by the entry routine when an abort found no evaluation to return to:
  // output to the screen only and the abort's ErrorCode (2179 when it carried
  // none) reported whatever the error-message switch says. The run then ends
  // with exit code 1.
  void report_unrecovered_abort(const AbortEvaluation& abort);

 private:
  Interpreter& in_;
  ScratchArena& arena_;
  ConsolePort& console_;
  RunSwitches& switches_;
  ErrorReporter& reporter_;

  CallFrames frames_;
  int evaluations_active_ = 0;
  int16_t pending_error_ = 0;
  int16_t last_error_ = 0;
  bool abort_requested_ = false;
  uint32_t questions_asked_ = 0;
};

}  // namespace marlin
