/*
 * Wraps a file descriptor in blocking reads that report failure as text, with an ownership flag
 * set by the two factories deciding whether the destructor closes it.
 */
#include "platform/host_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/signals.h"

namespace marlin::platform {

std::unique_ptr<HostInput> HostInput::open(const std::string& path, std::string& why) {
  // O_NOCTTY keeps a terminal opened by path from becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<HostInput>(new HostInput(fd, true));
}

std::unique_ptr<HostInput> HostInput::standard_input() {
  return std::unique_ptr<HostInput>(new HostInput(STDIN_FILENO, false));
}

HostInput::~HostInput() {
  if (owned_) ::close(fd_);
}

std::optional<size_t> HostInput::read(std::span<uint8_t> buffer, std::string& why) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return size_t(n);
    if (errno != EINTR) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    // A signal cut the wait short: this throws if termination was requested, otherwise the loop
    // reads again.
    end_run_if_asked();
  }
}

std::optional<uint64_t> HostInput::regular_file_size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

}  // namespace marlin::platform
