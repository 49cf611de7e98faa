#pragma once
// The host's record locks on a descriptor, as every lock of this layer takes
// them: open file description locks where the host has them (two
// descriptors of one process then exclude each other too), else classic
// process locks.
#include <cstdint>

namespace marlin::platform {

enum class RecordLockType : unsigned char { kShared, kExclusive, kUnlock };

// 0 when done, else the errno of the refusal (EACCES or EAGAIN: held by
// another; ENOLCK, EINVAL, EOPNOTSUPP: no record locks on this file).
int set_record_lock(int fd, RecordLockType type, uint64_t offset, uint64_t length);

// The type of a lock that stands in the way of `type` over the range
// (kUnlock when none does, or the host cannot say).
RecordLockType blocking_record_lock(int fd, RecordLockType type, uint64_t offset, uint64_t length);

}  // namespace marlin::platform
