#pragma once
// Giving the terminal back on every way out, and the signal flags.
//
// While the terminal is in raw mode and showing the alternate screen, a
// record of how to undo that (its settings from before, the bytes that end
// the drawing modes) is kept where a signal handler can reach it. Then:
//   - SIGINT, SIGTERM, SIGHUP, SIGQUIT restore the terminal and end the
//     process as the signal would have;
//   - crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS)
//     restore it and then let the process die as it would have;
//   - exit() restores it (an atexit hook);
//   - SIGTSTP restores it, stops, and on continuing puts raw mode back and
//     asks for a redraw;
//   - SIGCONT after a stop from outside sets raw mode again and asks for a
//     redraw; SIGWINCH only asks for a redraw.
// Everything the handlers do is async-signal-safe: write, tcsetattr, raise.
#include <cstddef>
#include <string_view>

namespace marlin::platform {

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
