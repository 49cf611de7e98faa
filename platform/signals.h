#pragma once
// Giving the terminal back on every way out, and the signal flags.
//
// While the terminal is in raw mode and showing the alternate screen, a
// record of how to undo that (its settings from before, the bytes that end
// the drawing modes) is kept where a signal handler can reach it. Then:
//   - SIGINT, SIGTERM, SIGHUP, SIGQUIT restore the terminal and end the
//     process as the signal would have; but while a TerminationWatch stands,
//     the first SIGINT, SIGTERM or SIGHUP only records a termination request,
//     which the key reads turn into an orderly end of the run; one more, a
//     second or more later, ends the process at once (a run that never reads
//     a key still goes), while one within the second is taken as the same
//     request (a hang-up comes from the kernel and again from the shell);
//   - crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS)
//     restore it and then let the process die as it would have;
//   - whichever signal ends the process, the dying write (set_dying_write)
//     runs first, once: what the application wrote is not lost with it;
//   - exit() restores it (an atexit hook);
//   - SIGTSTP restores it, stops, and on continuing puts raw mode back and
//     asks for a redraw;
//   - SIGCONT after a stop from outside sets raw mode again and asks for a
//     redraw; SIGWINCH only asks for a redraw.
// Everything the handlers do is async-signal-safe: write, tcsetattr, raise.
#include <csignal>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marlin::platform {

namespace detail {
// The signal of a pending termination request, 0 when there is none. The one
// flag a signal handler writes.
extern volatile std::sig_atomic_t g_termination_request;
}  // namespace detail

// While one stands, SIGINT, SIGTERM and SIGHUP are asked to end the run
// rather than the process (see above); watches do not nest.
class TerminationWatch {
 public:
  TerminationWatch();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;
};

// The signal that asked the run to end, or 0. Cheap: one load, so that it can
// be asked at every key poll.
inline int termination_request() { return detail::g_termination_request; }

// Thrown by a key read or poll once a termination request stands: the run
// ends as after a failure (exit code 1), with everything written out.
struct TerminationRequested : std::runtime_error {
  explicit TerminationRequested(int signal);
};

// Throws TerminationRequested when a request stands.
inline void end_run_if_asked() {
  if (int sig = termination_request()) throw TerminationRequested(sig);
}

// The last duty of a process that a signal ends (a crash, SIGQUIT, a
// termination signal that is not taken as a request): run from the handler,
// after the terminal is given back, at most once. It must do only what is
// async-signal-safe (plain memory reads and write/pwrite). Null clears it.
// Stands while a TerminationWatch stands or the terminal is armed.
using DyingWrite = void (*)(void* context);
void set_dying_write(DyingWrite write, void* context);

// Remembers fd's current settings as the ones to give back, the bytes that
// end the drawing modes, and the bytes that start them again after a stop;
// installs the handlers. Returns false when fd is no terminal.
bool arm_terminal_restore(int fd, std::string_view leave_bytes, std::string_view enter_bytes);

// Puts fd into raw mode (no echo, no line editing, no signal keys, no flow
// control, no output processing) as remembered for resuming after a stop.
// Returns false when it cannot.
bool enter_raw_mode();

// Gives the terminal back now: the leave bytes, then the saved settings.
// Safe to call more than once and from a signal handler.
void restore_terminal();

// Restores the terminal and forgets the record; the handlers are removed.
void disarm_terminal_restore();

// The terminal's erase byte (its Backspace) from the saved settings; 0x7F
// when unknown.
unsigned char saved_erase_byte();

// True once after the terminal changed size or the process continued after
// a stop: the screen must be drawn again.
bool take_redraw_request();

}  // namespace marlin::platform
