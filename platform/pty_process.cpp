/*
 * Starts a program on a new pseudo-terminal and tracks its child process until the exit status is
 * collected. The parent prepares names, argument arrays and a report pipe, then forks; the child
 * makes the slave side its controlling terminal and execs, and the parent learns from the pipe
 * whether that worked. From then on the object holds the master descriptor and the pid, and a
 * remembered exit status stops further signals and waits.
 */
#include "platform/pty_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace marlin::platform {

namespace {

// What the child reports through the close-on-exec pipe when it cannot get
// as far as the program: the step that failed and its errno.
struct StartFailure {
  int step;
  int error;
};
// Indexed by StartFailure::step, so the order must match the numbers 0 to 4 that become_program
// passes to fail_in_child.
constexpr const char* kSteps[] = {"cannot make a session", "cannot open the terminal", "cannot take the terminal",
                                  "cannot enter the directory", "cannot run the program"};

[[noreturn]] void fail_in_child(int pipe_fd, int step) {
  // errno is captured before the write can change it. The record is far smaller than a pipe's
  // atomic write size, so the parent reads all of it or nothing.
  StartFailure f{step, errno};
  ssize_t ignored = ::write(pipe_fd, &f, sizeof f);
  (void)ignored;
  ::_exit(127);
}

// From fork to exec only async-signal-safe calls: everything is prepared
// before the fork.
[[noreturn]] void become_program(int report_fd, const char* slave_name, const char* directory, const char* path,
                                 char* const argv[], char* const envp[]) {
  // The new session has no controlling terminal yet, which TIOCSCTTY needs, and makes the child
  // leader of a process group numbered by its pid; hang_up and kill signal that group.
  if (::setsid() < 0) fail_in_child(report_fd, 0);
  int slave = ::open(slave_name, O_RDWR);
  if (slave < 0) fail_in_child(report_fd, 1);
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) fail_in_child(report_fd, 2);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  // When a standard descriptor was closed at the fork, the open may itself return 0, 1 or 2, and
  // that one must stay open.
  if (slave > 2) ::close(slave);
  // Nothing of the server's (sockets, other sessions' masters) reaches the
  // program; the report pipe is close-on-exec and closes at the exec.
  if (report_fd > 3) ::close_range(3, unsigned(report_fd) - 1, 0);
  ::close_range(unsigned(report_fd) + 1, UINT_MAX, 0);
  // Comes before the exec, so a relative program path is looked up from this directory.
  if (::chdir(directory) < 0) fail_in_child(report_fd, 3);
  // The server ignores SIGPIPE and may block signals; the program starts as
  // from a shell.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  // Exec resets caught signals but leaves ignored ones ignored, hence the explicit defaults. The
  // calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  fail_in_child(report_fd, 4);
}

// The pointers refer into `strings`, which must outlive them and stay unchanged; the closing null
// is the end mark execve expects.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> v;
  v.reserve(strings.size() + 1);
  for (std::string& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

// A descriptor numbered above the standard three, so that the child's dup2
// onto 0, 1 and 2 cannot overwrite it (the server may run with them closed).
int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

std::optional<PtyProcess> PtyProcess::start(const PtyProgram& launch, std::string& error) {
  int master = above_standard(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return std::nullopt;
  }
  char slave_name[128];
  if (::ptsname_r(master, slave_name, sizeof slave_name) != 0) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    ::close(master);
    return std::nullopt;
  }
  // Set before the fork, so the program finds this size from its first look.
  set_terminal_size(master, launch.columns, launch.rows);

  // argv[0] stays as given (the runtime finds its companion files by it);
  // the program itself is executed by its path.
  std::vector<std::string> args = launch.arguments;
  if (args.empty()) args.push_back(launch.program);
  std::vector<std::string> env = launch.environment;
  std::vector<char*> argv = pointers_to(args);
  std::vector<char*> envp = pointers_to(env);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0 || (report[1] = above_standard(report[1])) < 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(master);
    return std::nullopt;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(master);
    ::close(report[0]);
    ::close(report[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(report[0]);
    ::close(master);
    become_program(report[1], slave_name, launch.directory.c_str(), launch.program.c_str(), argv.data(), envp.data());
  }
  ::close(report[1]);
  // The read blocks until the child settles it: a successful exec closes the last write end and
  // gives 0 bytes, a failed step gives a whole StartFailure. The parent's own write end had to be
  // closed first, or the end of file would never come.
  StartFailure f{};
  ssize_t got;
  do {
    got = ::read(report[0], &f, sizeof f);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == ssize_t(sizeof f)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = std::string(kSteps[f.step]) + ": " + std::strerror(f.error);
    ::close(master);
    return std::nullopt;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return PtyProcess(master, pid);
}

PtyProcess::PtyProcess(PtyProcess&& other) noexcept
    : master_(other.master_), pid_(other.pid_), exit_status_(other.exit_status_) {
  // The source is left with nothing to close, kill or wait for when it is destroyed.
  other.master_ = -1;
  other.pid_ = -1;
}

PtyProcess::~PtyProcess() {
  if (master_ >= 0) ::close(master_);
  if (pid_ > 0 && !exit_status_) {
    kill();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

int PtyProcess::release_master() {
  int fd = master_;
  master_ = -1;
  return fd;
}

bool set_terminal_size(int master, int columns, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  return ::ioctl(master, TIOCSWINSZ, &ws) == 0;
}

void PtyProcess::hang_up() {
  // Once the status is collected, the pid may belong to another process. The check also keeps a
  // moved-from object's -1 from being negated into process 1.
  if (pid_ <= 0 || exit_status_) return;
  ::kill(-pid_, SIGHUP);
  ::kill(-pid_, SIGCONT);
}

void PtyProcess::kill() {
  if (pid_ <= 0 || exit_status_) return;
  ::kill(-pid_, SIGKILL);
}

std::optional<int> PtyProcess::try_reap() {
  if (exit_status_ || pid_ <= 0) return exit_status_;
  int status = 0;
  pid_t r;
  do {
    // WNOHANG gives 0 while the child runs, so the status stays empty and the caller can ask again
    // later.
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) exit_status_ = status_of(status);
  return exit_status_;
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> v;
  for (char** e = environ; e && *e; ++e) v.emplace_back(*e);
  return v;
}

std::optional<std::string> find_program(const std::string& name) {
  auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (!runnable(name)) return std::nullopt;
    if (name[0] == '/') return name;
    return current_directory() + "/" + name;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets an empty last entry count: with "/a:" the second pass starts at 3, the string's
  // length, and tries the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? current_directory() : dir) + "/" + name;
    if (runnable(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::string current_directory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) return buf;
  return "/";
}

}  // namespace marlin::platform
