#include "platform/signals.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marlin::platform {

namespace detail {
volatile std::sig_atomic_t g_termination_request = 0;
}  // namespace detail

namespace {

// The one record a signal handler can reach. It is written only while the
// handlers are not installed (arm, disarm), so a handler never sees it half
// made; `armed` says whether it holds a terminal to give back.
struct RestoreRecord {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t raw = 0;  // the terminal is in raw mode now
  int fd = -1;
  termios saved{};
  termios raw_modes{};
  char leave[96] = {};
  size_t leave_length = 0;
  char enter[96] = {};
  size_t enter_length = 0;
};

RestoreRecord g_record;
volatile sig_atomic_t g_redraw = 0;
volatile sig_atomic_t g_watching = 0;
bool g_atexit_registered = false;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
struct SavedAction {
  int signal;
  struct sigaction action;
};
SavedAction g_previous[std::size(kOtherSignals)];
size_t g_previous_count = 0;
// The termination and crash signals have their own record: they are handled
// while the terminal is armed or a watch stands, whichever is longer.
SavedAction g_previous_termination[std::size(kTerminationSignals) + std::size(kCrashSignals)];
bool g_termination_installed = false;

// The last duty of a dying process (see set_dying_write).
DyingWrite volatile g_dying_write = nullptr;
void* volatile g_dying_context = nullptr;

void run_dying_write() {
  DyingWrite write = g_dying_write;
  g_dying_write = nullptr;  // once, even when a crash happens inside it
  if (write) write(g_dying_context);
}

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a closed terminal: nothing more to do
    p += w;
    n -= size_t(w);
  }
}

void restore_now() {
  if (!g_record.armed || !g_record.raw) return;
  int saved_errno = errno;
  write_all(g_record.fd, g_record.leave, g_record.leave_length);
  ::tcsetattr(g_record.fd, TCSADRAIN, &g_record.saved);
  g_record.raw = 0;
  errno = saved_errno;
}

// Restores and dies by the same signal, with its default action (the
// handler was installed with SA_RESETHAND and SA_NODEFER).
void on_fatal_signal(int sig) {
  int saved_errno = errno;
  restore_now();
  run_dying_write();
  errno = saved_errno;
  ::raise(sig);
}

// When the first request of a watched run came (CLOCK_MONOTONIC ms).
volatile sig_atomic_t g_request_ms = 0;
// A request repeated within this time is the same request: a hang-up reaches
// a process from the kernel and then again from its shell.
constexpr long kRepeatedRequestMs = 1000;

long monotonic_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
  return long(ts.tv_sec % 1000000) * 1000 + ts.tv_nsec / 1000000;
}

// The first request of a watched run is only recorded, and so is a request
// repeated soon after it; any other signal ends the process by the signal,
// the terminal given back first. (Installed without SA_RESETHAND, so the
// default action is put back here.)
void on_termination(int sig) {
  if (g_watching && (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)) {
    if (!detail::g_termination_request) {
      detail::g_termination_request = sig;
      g_request_ms = sig_atomic_t(monotonic_ms());
      return;
    }
    if (monotonic_ms() - long(g_request_ms) < kRepeatedRequestMs) return;
  }
  restore_now();
  run_dying_write();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void on_stop(int) {
  int saved_errno = errno;
  bool was_raw = g_record.raw;
  restore_now();
  ::kill(::getpid(), SIGSTOP);
  // Continued: back to raw mode and the screen drawn again.
  if (was_raw && g_record.armed) {
    ::tcsetattr(g_record.fd, TCSADRAIN, &g_record.raw_modes);
    g_record.raw = 1;
    write_all(g_record.fd, g_record.enter, g_record.enter_length);
  }
  g_redraw = 1;
  errno = saved_errno;
}

void on_resize(int) { g_redraw = 1; }

// Continued after a stop that could not be caught (SIGSTOP from outside):
// the shell may have reset the terminal meanwhile, so raw mode and the
// drawing modes are set again and the screen is drawn anew.
void on_continue(int) {
  int saved_errno = errno;
  if (g_record.armed && g_record.raw) {
    ::tcsetattr(g_record.fd, TCSADRAIN, &g_record.raw_modes);
    write_all(g_record.fd, g_record.enter, g_record.enter_length);
  }
  g_redraw = 1;
  errno = saved_errno;
}

void install_into(SavedAction& slot, int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  slot.signal = sig;
  ::sigaction(sig, &sa, &slot.action);
}

void install(int sig, void (*handler)(int), int flags) { install_into(g_previous[g_previous_count++], sig, handler, flags); }

// The termination handlers stand while the terminal is armed or a watch
// stands. No SA_RESTART: a blocked read ends with EINTR, so that the reader
// sees a request at once.
void update_termination_handlers() {
  bool wanted = g_record.armed || g_watching;
  if (wanted == g_termination_installed) return;
  constexpr size_t kTermination = std::size(kTerminationSignals);
  for (size_t i = 0; i < std::size(g_previous_termination); ++i) {
    if (!wanted)
      ::sigaction(g_previous_termination[i].signal, &g_previous_termination[i].action, nullptr);
    else if (i < kTermination)
      install_into(g_previous_termination[i], kTerminationSignals[i], on_termination, SA_NODEFER);
    else
      install_into(g_previous_termination[i], kCrashSignals[i - kTermination], on_fatal_signal,
                   SA_RESETHAND | SA_NODEFER);
  }
  g_termination_installed = wanted;
}

void at_exit() { restore_now(); }

size_t copy_bytes(char* dst, size_t capacity, std::string_view src) {
  size_t n = src.size() < capacity ? src.size() : capacity;
  std::memcpy(dst, src.data(), n);
  return n;
}

}  // namespace

bool arm_terminal_restore(int fd, std::string_view leave_bytes, std::string_view enter_bytes) {
  disarm_terminal_restore();
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return false;
  g_record.fd = fd;
  g_record.saved = saved;
  g_record.raw_modes = saved;
  g_record.leave_length = copy_bytes(g_record.leave, sizeof g_record.leave, leave_bytes);
  g_record.enter_length = copy_bytes(g_record.enter, sizeof g_record.enter, enter_bytes);
  g_record.raw = 0;
  g_record.armed = 1;
  if (!g_atexit_registered) {
    std::atexit(at_exit);
    g_atexit_registered = true;
  }
  g_previous_count = 0;
  update_termination_handlers();
  // SA_RESTART keeps file and pipe calls elsewhere from failing with EINTR;
  // the key wait still wakes up, as poll is never restarted.
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  return true;
}

bool enter_raw_mode() {
  if (!g_record.armed) return false;
  termios raw = g_record.saved;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_record.raw_modes = raw;
  if (::tcsetattr(g_record.fd, TCSADRAIN, &raw) != 0) return false;
  g_record.raw = 1;
  return true;
}

void restore_terminal() { restore_now(); }

void disarm_terminal_restore() {
  if (!g_record.armed) return;
  restore_now();
  for (size_t i = 0; i < g_previous_count; ++i)
    ::sigaction(g_previous[i].signal, &g_previous[i].action, nullptr);
  g_previous_count = 0;
  g_record.armed = 0;
  update_termination_handlers();
}

TerminationWatch::TerminationWatch() {
  detail::g_termination_request = 0;
  g_watching = 1;
  update_termination_handlers();
}

TerminationWatch::~TerminationWatch() {
  g_watching = 0;
  update_termination_handlers();
}

namespace {
std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
  }
}
}  // namespace

TerminationRequested::TerminationRequested(int signal)
    : std::runtime_error("the run was ended by " + signal_name(signal)) {}

void set_dying_write(DyingWrite write, void* context) {
  g_dying_write = nullptr;
  g_dying_context = context;
  g_dying_write = write;
}

unsigned char saved_erase_byte() {
  if (!g_record.armed) return 0x7F;
  cc_t erase = g_record.saved.c_cc[VERASE];
  return erase == 0x08 ? 0x08 : 0x7F;
}

bool take_redraw_request() {
  if (!g_redraw) return false;
  g_redraw = 0;
  return true;
}

}  // namespace marlin::platform
