/*
 * Holds a lock by owning a descriptor: each attempt opens its own, and fd_ takes it over only once
 * the lock is granted, so fd_ >= 0 means locked.
 */
#include "platform/byte_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/record_lock.h"

namespace marlin::platform {

ByteLock::ByteLock(ByteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ByteLock& ByteLock::operator=(ByteLock&& other) noexcept {
  // A self-move must be skipped, as release() would drop the very lock being moved.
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
  const RecordLockType type = exclusive ? RecordLockType::kExclusive : RecordLockType::kShared;
  int err = set_record_lock(fd, type, uint64_t(offset), 1);
  if (err == 0) {
    fd_ = fd;
    return LockOutcome::kLocked;
  }
  // Stands for errors other than EACCES and EAGAIN. After a refusal the blocker is looked up in a
  // separate call, and any answer but shared counts as exclusive.
  LockOutcome why = LockOutcome::kNotSupported;
  if (err == EACCES || err == EAGAIN)
    why = blocking_record_lock(fd, type, uint64_t(offset), 1) == RecordLockType::kShared ? LockOutcome::kHeldShared
                                                                                         : LockOutcome::kHeldExclusive;
  ::close(fd);
  return why;
}

bool ByteLock::still_names(const std::string& path) const {
  struct stat held {}, named {};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Inode numbers are unique only within a device, so both must match.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void ByteLock::release() {
  // Closing the descriptor drops its locks.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace marlin::platform
