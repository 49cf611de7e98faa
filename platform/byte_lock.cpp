#include "platform/byte_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace marlin::platform {

namespace {

struct flock one_byte(short type, long long offset) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = 1;
  return fl;
}

// 0, or the errno of the refusal.
int set_lock(int fd, short type, long long offset) {
  struct flock fl = one_byte(type, offset);
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return errno;
#endif
  if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
  return errno;
}

// The kind of a lock that stands in the way of `type`, as the host reports it.
LockOutcome holder_of(int fd, short type, long long offset) {
  struct flock fl = one_byte(type, offset);
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    fl = one_byte(type, offset);
    if (::fcntl(fd, F_GETLK, &fl) != 0) return LockOutcome::kHeldExclusive;
  }
#else
  if (::fcntl(fd, F_GETLK, &fl) != 0) return LockOutcome::kHeldExclusive;
#endif
  return fl.l_type == F_RDLCK ? LockOutcome::kHeldShared : LockOutcome::kHeldExclusive;
}

}  // namespace

ByteLock::ByteLock(ByteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ByteLock& ByteLock::operator=(ByteLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockOutcome ByteLock::try_lock(const std::string& path, long long offset, LockKind kind) {
  release();
  const bool exclusive = kind == LockKind::kExclusive;
  int fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return LockOutcome::kCannotOpen;
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  int err = set_lock(fd, type, offset);
  if (err == 0) {
    fd_ = fd;
    return LockOutcome::kLocked;
  }
  LockOutcome why = (err == EACCES || err == EAGAIN) ? holder_of(fd, type, offset) : LockOutcome::kNotSupported;
  ::close(fd);
  return why;
}

bool ByteLock::still_names(const std::string& path) const {
  struct stat held {}, named {};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void ByteLock::release() {
  // Closing the descriptor drops its locks.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace marlin::platform
