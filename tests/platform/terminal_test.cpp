// The terminal driver on a real pseudo-terminal: raw mode, keys, the screen,
// and the terminal given back on every way out.
#include "platform/terminal.h"
#include "platform/signals.h"
#include "tests/wait_for_state.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace marlin::platform {
namespace {

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class Pty {
 public:
  Pty(int rows = 25, int columns = 80) {
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(columns);
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  void type(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  // Types `s` and waits until the terminal side can read all of it: the
  // pty hands what is typed over on its own time.
  void type_in(const std::string& s) const {
    type(s);
    EXPECT_TRUE(test_support::wait_until([&] {
      int queued = 0;
      return ::ioctl(slave, FIONREAD, &queued) == 0 && size_t(queued) >= s.size();
    }));
  }
  // Everything the program has written so far.
  std::string output() const {
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }
  // Whether the program (in another process) writes `text`.
  bool output_until(const std::string& text) const {
    std::string out;
    return test_support::wait_until([&] { return contains(out += output(), text); });
  }
  void resize(int rows, int columns) const {
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(columns);
    ::ioctl(master, TIOCSWINSZ, &ws);
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  int master = -1;
  int slave = -1;
};

std::string blank_screen() {
  std::string cells;
  for (int i = 0; i < 2000; ++i) cells += " \x07";
  return cells;
}

TEST(Terminal, RawModeAlternateScreenAndBackAsItWas) {
  Pty pty;
  termios before = pty.modes();
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    Terminal t(pty.slave, pty.slave);
    termios raw = pty.modes();
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    EXPECT_TRUE(contains(pty.output(), "\x1b[?1049h"));
  }
  termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  std::string out = pty.output();
  EXPECT_TRUE(contains(out, "\x1b[?1049l"));
  EXPECT_TRUE(contains(out, "\x1b[?7h"));
  EXPECT_TRUE(contains(out, "\x1b[?25h"));
}

TEST(Terminal, KeysAreDecodedAndLoneEscWaitsBriefly) {
  Pty pty;
  Terminal t(pty.slave, pty.slave);
  EXPECT_EQ(t.peek(), std::nullopt);
  pty.type_in("\x1b[1;2Px\x1b[21~");
  EXPECT_EQ(t.peek(), 0x5400) << "peek leaves the key in the buffer";
  EXPECT_EQ(t.read(), 0x5400);
  EXPECT_EQ(t.read(), 0x0078);
  EXPECT_EQ(t.read(), 0x4400);
  pty.type("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.read(), 0x011B);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(Terminal, CtrlCIsBreakAndDropsTypedAhead) {
  Pty pty;
  Terminal t(pty.slave, pty.slave);
  pty.type_in("abc\x03");
  EXPECT_EQ(t.peek(), 0x011B) << "a pending break reads as Esc";
  EXPECT_TRUE(t.break_pending());
  EXPECT_TRUE(t.take_break());
  EXPECT_FALSE(t.break_pending());
  EXPECT_EQ(t.peek(), std::nullopt) << "the keys before the break are gone";
  pty.type("\x03");
  EXPECT_EQ(t.read(), 0x011B) << "a break during a wait ends it with Esc";
  EXPECT_FALSE(t.break_pending());
}

TEST(Terminal, ClosedInputEndsTheWait) {
  Pty pty;
  Terminal t(pty.slave, pty.slave);
  ::close(pty.master);
  pty.master = -1;
  EXPECT_THROW(t.read(), TerminalClosed);
}

TEST(Terminal, DrawsChangesAndTheNoticeWhenTooSmall) {
  Pty pty;
  Terminal t(pty.slave, pty.slave);
  std::string cells = blank_screen();
  std::memcpy(&cells[0], "H\x07i\x07", 4);
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 2);
  std::string first = pty.output();
  EXPECT_TRUE(contains(first, "Hi"));
  cells[2 * (5 * 80 + 5)] = char(0xC9);  // a box corner
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 2);
  EXPECT_EQ(pty.output(), "\x1b[6;6H╔\x1b[1;3H");

  pty.resize(20, 60);
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 2);
  EXPECT_TRUE(contains(pty.output(), "80 columns and 24 rows"));
  pty.resize(25, 80);
  ::raise(SIGWINCH);  // the pty is not our controlling terminal: tell ourselves
  EXPECT_EQ(t.peek(), std::nullopt);  // a poll notices the new size and draws
  std::string again = pty.output();
  EXPECT_TRUE(contains(again, "Hi"));
  EXPECT_TRUE(contains(again, "╔"));
}

// A 24-row terminal shows 24 of the 25 rows: the view keeps the cursor's
// row in sight, and moves no more than it must.
TEST(Terminal, TwentyFourRowsShowAViewThatFollowsTheCursor) {
  Pty pty;
  pty.resize(24, 80);
  Terminal t(pty.slave, pty.slave);
  std::string cells = blank_screen();
  std::memcpy(&cells[0], "T\x07o\x07p\x07", 6);
  std::memcpy(&cells[2 * 24 * 80], "E\x07" "n\x07" "d\x07", 6);
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 0);
  std::string top = pty.output();
  EXPECT_TRUE(contains(top, "\x1b[1;24r")) << "the scroll region is the terminal's 24 rows";
  EXPECT_TRUE(contains(top, "Top"));
  EXPECT_FALSE(contains(top, "End"));
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 24, 3);
  std::string bottom = pty.output();
  EXPECT_TRUE(contains(bottom, "\x1b[24HEnd")) << "the screen's last row on the view's last row";
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 10, 0);
  EXPECT_EQ(pty.output(), "\x1b[10H") << "a cursor within the view moves it not";
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 0);
  EXPECT_TRUE(contains(pty.output(), "Top"));
}

// A screen shown on a terminal too small for it: the notice instead.
void show_the_notice(Terminal& t, const Pty& pty) {
  std::string cells = blank_screen();
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 0);
  EXPECT_TRUE(contains(pty.output(), "80 columns and 24 rows"));
}

TEST(Terminal, KeysTypedWhileTheNoticeShowsAreThrownAway) {
  Pty pty(23, 80);
  Terminal t(pty.slave, pty.slave);
  show_the_notice(t, pty);
  pty.type_in("yes");
  EXPECT_EQ(t.peek(), std::nullopt);
  pty.resize(24, 80);
  ::raise(SIGWINCH);
  EXPECT_EQ(t.peek(), std::nullopt);  // redrawn; what was typed is gone
  pty.type("n");
  EXPECT_EQ(t.read(), 'n');
}

// Keys that arrive after the resize that made the terminal large enough
// again count, though they arrive while the notice still shows: here the
// resize is signalled to another thread while the key wait sleeps, so the
// wait wakes for the keys alone.
TEST(Terminal, KeysTypedRightAfterTheTerminalGrewBackCount) {
  Pty pty(23, 80);
  Terminal t(pty.slave, pty.slave);
  show_the_notice(t, pty);
  std::atomic<pid_t> reader{0};
  auto key = std::async(std::launch::async, [&] {
    reader = ::gettid();
    return t.read();
  });
  // Until the key wait sleeps in its poll (if it never seems to, the
  // resize below reaches it before the keys, which proves less but holds).
  test_support::wait_until([&] { return test_support::thread_sleeps(reader); });
  pty.resize(24, 80);
  ::raise(SIGWINCH);  // handled by this thread, not the one that waits
  pty.type("n");
  if (key.wait_for(test_support::kStateWaitLimit) != std::future_status::ready) {
    pty.type("\x03");  // a break ends the wait: the 'n' was thrown away
    ADD_FAILURE() << "the key typed after the resize was thrown away";
  }
  EXPECT_EQ(key.get(), 'n');
  EXPECT_TRUE(contains(pty.output(), "\x1b[?25h")) << "redrawn before the key was taken";
}

TEST(Terminal, KeptScreenIsWrittenOnTheNormalScreenAfterLeaving) {
  Pty pty;
  {
    Terminal t(pty.slave, pty.slave);
    std::string cells = blank_screen();
    const std::string fatal = "F\x07" "a\x07" "t\x07" "a\x07" "l\x07";
    cells.replace(2 * 80, fatal.size(), fatal);
    cells[2 * (2 * 80 + 3)] = char(0xC9);
    t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 0);
    t.keep_screen_after_exit();
    pty.output();
  }
  std::string out = pty.output();
  size_t left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  std::string after = out.substr(left + 8);
  std::erase(after, '\r');  // the terminal's own output processing is back
  EXPECT_TRUE(after.ends_with("\nFatal\n   ╔\n")) << "rows up to the last one in use, after leaving: "
                                                    << testing::PrintToString(after);
}

TEST(Terminal, SuspendGivesTheTerminalToAChildAndResumeRedraws) {
  Pty pty;
  termios before = pty.modes();
  Terminal t(pty.slave, pty.slave);
  std::string cells = blank_screen();
  cells[0] = 'Q';
  t.present(reinterpret_cast<const uint8_t*>(cells.data()), 0, 0);
  pty.output();
  t.suspend();
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l"));
  t.resume();
  EXPECT_FALSE(pty.modes().c_lflag & ECHO);
  std::string redraw = pty.output();
  EXPECT_TRUE(contains(redraw, "\x1b[?1049h"));
  EXPECT_TRUE(contains(redraw, "Q"));
}

// Forks a child that opens a Terminal on the pty and then does `then`: waits
// for signals, crashes, aborts. Returns once the terminal is open (-1 when
// fork failed).
enum class ChildEnd { kWaitForSignals, kCrash, kAbort, kReadKeysWatched, kWaitWatched };
pid_t child_with_terminal(const Pty& pty, ChildEnd then = ChildEnd::kWaitForSignals) {
  static termios raw_check;
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    Terminal t(pty.slave, pty.slave);
    // A watched run is ready once it watches: a signal before that would
    // end it by the default action.
    std::optional<TerminationWatch> watch;
    if (then == ChildEnd::kReadKeysWatched || then == ChildEnd::kWaitWatched) watch.emplace();
    ::write(ready[1], "r", 1);
    ::usleep(20000);
    if (then == ChildEnd::kCrash) {
      // A store to an unmapped page; not a null pointer, which the
      // sanitizers would stop as a language fault before the hardware does.
      volatile int* nowhere = reinterpret_cast<volatile int*>(uintptr_t(64));
      *nowhere = 1;
    }
    if (then == ChildEnd::kAbort) std::abort();
    if (then == ChildEnd::kReadKeysWatched) {
      // A watched run: the first termination signal ends the key wait; the
      // exit code says how (3: TerminationRequested, the terminal back).
      try {
        for (;;) t.read();
      } catch (const TerminationRequested&) {
        t.give_back();
        ::_exit(::tcgetattr(pty.slave, &raw_check) == 0 && (raw_check.c_lflag & ECHO) ? 3 : 4);
      }
      ::_exit(5);
    }
    for (;;) ::pause();
  }
  char c;
  if (child > 0 && ::read(ready[0], &c, 1) != 1) child = -1;
  ::close(ready[0]);
  ::close(ready[1]);
  return child;
}

// A signal ends the process as it would have, but the terminal is back in
// its usual mode and on its usual screen first.
TEST(Terminal, SignalsRestoreTheTerminalBeforeTheProcessEnds) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
    Pty pty;
    termios before = pty.modes();
    ChildEnd end = sig == SIGSEGV ? ChildEnd::kCrash : sig == SIGABRT ? ChildEnd::kAbort : ChildEnd::kWaitForSignals;
    pid_t child = child_with_terminal(pty, end);
    ASSERT_GT(child, 0);
    if (sig != SIGSEGV && sig != SIGABRT) ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    termios after = pty.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "signal " << sig;
    EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l")) << "signal " << sig;
  }
}

// While a run watches for them, SIGTERM, SIGHUP and SIGINT end a blocked key
// wait with TerminationRequested instead of the process.
TEST(Terminal, WatchedTerminationSignalEndsTheKeyWait) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    Pty pty;
    pid_t child = child_with_terminal(pty, ChildEnd::kReadKeysWatched);
    ASSERT_GT(child, 0);
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 3) << "signal " << sig;
    EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l")) << "signal " << sig;
  }
}

// A watched run that never reads a key still ends: a request repeated a
// second later ends the process by the signal, the terminal given back first.
TEST(Terminal, SecondTerminationSignalEndsAWatchedProcess) {
  Pty pty;
  termios before = pty.modes();
  pid_t child = child_with_terminal(pty, ChildEnd::kWaitWatched);
  ASSERT_GT(child, 0);
  ::kill(child, SIGTERM);
  ::kill(child, SIGHUP);  // a hang-up sent twice, or a request repeated at once: the same request
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the first request only asks";
  ::kill(child, SIGTERM);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
}

// A stop (Ctrl-Z from a shell's job control, or kill -TSTP) gives the
// terminal back while the process is stopped; continuing takes it again.
TEST(Terminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Pty pty;
  termios before = pty.modes();
  pid_t child = child_with_terminal(pty);
  ASSERT_GT(child, 0);
  pty.output();
  ::kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag) << "usual modes while stopped";
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l"));
  ::kill(child, SIGCONT);
  EXPECT_TRUE(pty.output_until("\x1b[?1049h"));
  EXPECT_FALSE(pty.modes().c_lflag & ECHO) << "raw again after continuing";
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace marlin::platform
