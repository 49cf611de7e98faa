/*
 * Collects printed bytes in pending_ and sends them to a file or a shell command's standard input.
 * put and write only append until kFlushAt bytes are waiting; drain then opens the sink if needed
 * and writes everything, so an error may surface on a later call than the one that supplied the
 * bytes. Once failed_ is set, put and write refuse more.
 */
#include "platform/printer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"

namespace marlin::platform {

namespace {
constexpr size_t kFlushAt = 4096;
}

HostPrinter::HostPrinter(std::string target) : target_(std::move(target)) {}

std::unique_ptr<HostPrinter> HostPrinter::from_environment() {
  auto v = environment_variable("MARLIN_PRINTER");
  return std::make_unique<HostPrinter>(v && !v->empty() ? *v : std::string("PRN.TXT"));
}

HostPrinter::~HostPrinter() {
  flush();
  // Close before waiting: a command that reads to end of input would otherwise never finish, and
  // waitpid would block forever.
  if (fd_ >= 0) ::close(fd_);
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool HostPrinter::open_sink() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  if (target_.empty() || target_[0] != '|') {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    failed_ = fd_ < 0;
    return !failed_;
  }
  // A command: the host shell runs it with the printed bytes on its standard
  // input. A command that ends early must not kill this process with
  // SIGPIPE: the write then fails like a printer that went off line.
  int pipe_fds[2];
  // Close-on-exec keeps the command from inheriting the write end, which would stop it from ever
  // seeing end of input; the dup2 copy on standard input does not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    failed_ = true;
    return false;
  }
  ::signal(SIGPIPE, SIG_IGN);
  bool stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    failed_ = true;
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
    ::execl("/bin/sh", "sh", "-c", target_.c_str() + 1, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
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
  // write may accept only part: if 1000 of 4096 bytes go out, the next round offers 3096 from
  // offset 1000.
  while (done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      ::close(fd_);
      // Keeps the destructor from closing the descriptor twice; child_ stays set so the command is
      // still waited for.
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
  return pending_.size() >= kFlushAt ? drain() : DosStatus{};
}

DosStatus HostPrinter::write(std::span<const uint8_t> bytes) {
  if (failed_) return DosStatus{kDosFailOnCriticalError};
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return pending_.size() >= kFlushAt ? drain() : DosStatus{};
}

// The status is dropped here, but failed_ makes the next put or write report the failure.
void HostPrinter::flush() { drain(); }

}  // namespace marlin::platform
