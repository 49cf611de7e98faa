#include "core/control_flow.h"

namespace marlin {

namespace {

constexpr char kAbortQuestion[] = "Press [ESC] to abort, any key else to continue";
constexpr char kQuitQuestion[] = "Type [ESC] to QUIT, any other key to continue ";

// Ctrl-Break arrives as ESC too; the character byte decides.
bool is_escape(uint16_t key) { return (key & 0xFF) == 0x1B; }

// Output between construction and destruction goes to the screen alone.
class ScreenOnly {
 public:
  explicit ScreenOnly(ConsolePort& c) : c_(c) { c_.screen_only_begin(); }
  ~ScreenOnly() { c_.screen_only_end(); }
  ScreenOnly(const ScreenOnly&) = delete;
  ScreenOnly& operator=(const ScreenOnly&) = delete;

 private:
  ConsolePort& c_;
};

}  // namespace

ControlFlow::ControlFlow(Interpreter& interpreter, ScratchArena& arena, ConsolePort& console,
                         RunSwitches& switches, ErrorReporter& reporter)
    : in_(interpreter), arena_(arena), console_(console), switches_(switches), reporter_(reporter) {
  in_.attach(*this);
  // Frame 0 belongs to the main block. The arena state is a position inside
  // the arena's block, so the empty state recorded here holds whether or not
  // the arena has been allocated yet.
  frames_.frame(0).arena = arena_.state();
}

uint32_t ControlFlow::evaluate(CodeAddress code) {
  // The new depth inherits the caller's type context; its frame has no block
  // of its own (it runs inside the caller's block).
  frames_.enter_nested(in_.ip(), arena_.state(), frames_.type_context());

  // The recovery point of this evaluation is the catch below. The depth is
  // left on every way out (an abort, a fatal error, the end of the run
  // passing through), and by number: an abort that unwinds through deeper
  // depths which were not left still comes back to this depth's frame.
  struct Leave {
    ControlFlow& cf;
    int depth;
    ~Leave() {
      --cf.evaluations_active_;
      cf.leave_depth(depth);
    }
  } leave{*this, frames_.depth()};
  ++evaluations_active_;

  try {
    return in_.interpret(code);
  } catch (const AbortEvaluation& abort) {
    if (abort.pending != 0) pending_error_ = abort.pending;
    return abort.code == 2 ? kAbortedCode2 : kAbortedCode1;
  }
}

void ControlFlow::abort_evaluation(int code, int16_t pending) { throw AbortEvaluation(code, pending); }

void ControlFlow::fatal_error(int n) { throw FatalError(n); }

void ControlFlow::end_of_statement_in_full() {
  if (pending_error_ != 0) return end_of_statement_with_error();
  last_error_ = 0;
  if (!abort_requested_) abort_prompt();
  if (abort_requested_) quit_prompt();
}

void ControlFlow::end_of_statement_with_error() {
  if (switches_.error_messages) reporter_.report_pending_error(pending_error_);
  last_error_ = pending_error_;
  pending_error_ = 0;
  // A statement that reported an error does not ask the abort question:
  // only a request made earlier (ESC at a prompt) is followed up.
  if (abort_requested_) quit_prompt();
}

int ControlFlow::ask_abort_question() {
  ++questions_asked_;
  console_.read_key();  // the key that asked for the interruption
  uint16_t answer;
  {
    ScreenOnly screen(console_);
    console_.new_line();
    console_.put_string(kAbortQuestion);
    console_.place_hardware_cursor();
    answer = console_.read_key();
    console_.new_line();
  }
  if (!is_escape(answer)) return 0;
  abort_requested_ = true;
  return -1;
}

void ControlFlow::quit_prompt() {
  ++questions_asked_;
  uint16_t answer;
  {
    ScreenOnly screen(console_);
    console_.put_string(kQuitQuestion);
    console_.place_hardware_cursor();
    answer = console_.read_key();
    if (!is_escape(answer)) console_.new_line();
  }
  if (is_escape(answer)) throw EndOfRun(0);
  abort_requested_ = false;
}

void ControlFlow::report_fatal_error(int n) {
  console_.route_to_screen_only();
  switches_.error_messages = true;
  switches_.notice_messages = true;
  reporter_.write_fatal_message(30000 + n);
}

void ControlFlow::report_unrecovered_abort(const AbortEvaluation& abort) {
  // An abort outside every nested evaluation has nowhere to return to: the
  // statement cannot be finished, so the run ends (exit code 1) after telling
  // the user why, as a fatal error would, but with the abort's own ErrorCode.
  int16_t code = abort.pending != 0 ? abort.pending : pending_error_;
  if (code == 0) code = kErrorEvaluationAborted;
  console_.route_to_screen_only();
  switches_.error_messages = true;
  pending_error_ = 0;
  reporter_.report_pending_error(code);
}

}  // namespace marlin
