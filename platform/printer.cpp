#include "platform/printer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/signals.h"

namespace marlin::platform {

namespace {
constexpr size_t kFlushAt = 4096;
// How long one wait for a command that does not read lasts before the
// termination request is looked at again (a signal also cuts it short).
constexpr int kWaitSliceMs = 100;
}

HostPrinter::HostPrinter(std::string target) : target_(std::move(target)) {}

std::unique_ptr<HostPrinter> HostPrinter::from_environment() {
  auto v = environment_variable("MARLIN_PRINTER");
  return std::make_unique<HostPrinter>(v && !v->empty() ? *v : std::string("PRN.TXT"));
}

HostPrinter::~HostPrinter() { finish(); }

void HostPrinter::fail(const std::string& what) {
  failed_ = true;
  if (problem_.empty()) problem_ = "printer " + target_ + ": " + what;
}

bool HostPrinter::open_sink() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  if (target_.empty() || target_[0] != '|') {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) fail(std::string("it cannot be written: ") + std::strerror(errno));
    return fd_ >= 0;
  }
  // A command: the host shell runs it with the printed bytes on its standard
  // input. A command that ends early must not kill this process with
  // SIGPIPE: the write then fails like a printer that went off line.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    fail(std::string("no pipe for the command: ") + std::strerror(errno));
    return false;
  }
  ::signal(SIGPIPE, SIG_IGN);
  bool stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    fail(std::string("the command cannot be started: ") + std::strerror(errno));
    return false;
  }
  if (pid == 0) {
    ::dup2(pipe_fds[0], STDIN_FILENO);
    if (stdout_is_terminal) {
      // The screen belongs to the application: the command's own output
      // must not scribble over it.
      int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", target_.c_str() + 1, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  // Written without blocking, so that a command that stops reading is waited
  // for only as long as no termination request stands.
  ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  fd_ = pipe_fds[1];
  child_ = pid;
  return true;
}

DosStatus HostPrinter::drain() {
  if (pending_.empty()) return {};
  if (!open_sink()) {
    pending_.clear();
    return DosStatus{kDosFailOnCriticalError};
  }
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (termination_request()) {
        // Asked to end: what the command has not taken is given up.
        failed_ = true;
        pending_.clear();
        return DosStatus{kDosFailOnCriticalError};
      }
      if (errno == EAGAIN) {
        pollfd pfd{fd_, POLLOUT, 0};
        ::poll(&pfd, 1, kWaitSliceMs);
      }
      continue;
    }
    if (n <= 0) {
      fail(child_ > 0 ? "the command stopped reading before the output ended"
                      : std::string("it cannot be written: ") + std::strerror(errno));
      ::close(fd_);
      fd_ = -1;
      pending_.clear();
      return DosStatus{kDosFailOnCriticalError};
    }
    done += size_t(n);
  }
  pending_.clear();
  return {};
}

DosStatus HostPrinter::put(uint8_t byte) {
  if (failed_) return DosStatus{kDosFailOnCriticalError};
  pending_ += char(byte);
  if (pending_.size() < kFlushAt) return {};
  DosStatus status = drain();
  end_run_if_asked();
  return status;
}

DosStatus HostPrinter::write(std::span<const uint8_t> bytes) {
  if (failed_) return DosStatus{kDosFailOnCriticalError};
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (pending_.size() < kFlushAt) return {};
  DosStatus status = drain();
  end_run_if_asked();
  return status;
}

// The status is dropped here, but failed_ makes the next put or write report the failure.
void HostPrinter::flush() { drain(); }

void HostPrinter::wait_for_command() {
  int status = 0;
  for (;;) {
    if (termination_request()) return;  // it ends on its own, unwatched
    pid_t r = ::waitpid(child_, &status, 0);
    if (r == child_) break;
    if (r < 0 && errno != EINTR) return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    fail("the command failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
  else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGPIPE)
    fail("the command was ended by signal " + std::to_string(WTERMSIG(status)));
}

void HostPrinter::finish() {
  if (!failed_) drain();
  pending_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (child_ > 0) wait_for_command();
  child_ = -1;
  failed_ = true;  // nothing more is printed
}

}  // namespace marlin::platform
