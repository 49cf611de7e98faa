#pragma once
// A one-byte record lock on a host file, held through a descriptor of its
// own for as long as the object lives: shared (many holders) or exclusive
// (one). Open file description locks where the host has them, else classic
// process locks; both kinds exclude each other across processes.
//
// Writers that publish a file by renaming a new one into place lock the
// file the name named when they opened it; a holder that needs the file the
// name names now checks `still_names` after the lock is granted and starts
// again when it no longer does.
#include <string>

namespace marlin::platform {

enum class LockKind : bool { kShared, kExclusive };

enum class LockOutcome : unsigned char {
  kLocked,          // granted
  kHeldShared,      // refused: others hold it shared
  kHeldExclusive,   // refused: another holds it exclusively
  kNotSupported,    // the file system keeps no record locks
  kCannotOpen,      // the file is not there or cannot be opened
};

class ByteLock {
 public:
  ByteLock() = default;
  ~ByteLock() { release(); }
  ByteLock(ByteLock&& other) noexcept;
  ByteLock& operator=(ByteLock&& other) noexcept;
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;

  // Opens the file (read-only for a shared lock, read-write for an exclusive
  // one) and tries once to lock the byte at `offset`, without waiting.
  LockOutcome try_lock(const std::string& path, long long offset, LockKind kind);
  // Whether the locked descriptor is still the file that `path` names.
  bool still_names(const std::string& path) const;
  bool held() const { return fd_ >= 0; }
  // Unlocks and closes; nothing when nothing is held.
  void release();

 private:
  int fd_ = -1;
};

}  // namespace marlin::platform
