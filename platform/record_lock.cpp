/*
 * Places and queries byte-range locks through fcntl, trying open file description locks first and
 * process locks when the host does not know those.
 */
#include "platform/record_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace marlin::platform {

namespace {

struct flock range(RecordLockType type, uint64_t offset, uint64_t length) {
  // Zeroing matters: open file description locks require l_pid to be 0.
  struct flock fl {};
  fl.l_type = type == RecordLockType::kShared ? F_RDLCK : type == RecordLockType::kExclusive ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  // A length of 0 means to the end of the file, however far it grows.
  fl.l_len = off_t(length);
  return fl;
}

}  // namespace

int set_record_lock(int fd, RecordLockType type, uint64_t offset, uint64_t length) {
  struct flock fl = range(type, offset, length);
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // EINVAL is how a kernel without these locks answers; another errno, such as EAGAIN for a held
  // range, is final.
  if (errno != EINVAL) return errno;
  fl = range(type, offset, length);
#endif
  if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
  return errno;
}

RecordLockType blocking_record_lock(int fd, RecordLockType type, uint64_t offset, uint64_t length) {
  struct flock fl = range(type, offset, length);
  bool asked = false;
#ifdef F_OFD_GETLK
  asked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0;
  if (!asked) fl = range(type, offset, length);
#endif
  if (!asked && ::fcntl(fd, F_GETLK, &fl) != 0) return RecordLockType::kUnlock;
  // The query overwrote fl with a lock in the way, or set its type to F_UNLCK when there was none.
  return fl.l_type == F_RDLCK ? RecordLockType::kShared
         : fl.l_type == F_WRLCK ? RecordLockType::kExclusive
                                : RecordLockType::kUnlock;
}

}  // namespace marlin::platform
