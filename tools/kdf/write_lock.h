#pragma once
// The lock a kdf command that writes holds from before it reads the
// database until its last file is in place: the in-use byte of the catalog
// file, exclusively. A running application holds that byte shared while it
// has the database open, so kdf never writes under it; another kdf that is
// writing holds it exclusively, and this one waits for it.
#include <optional>
#include <string>

#include "platform/byte_lock.h"

namespace marlin::kdf {

inline constexpr int kDefaultWaitSeconds = 10;

// The lock on the database `base`, once it is the catalog the name names
// now; nothing with the reason when a running application has the database
// open, or another kdf still writes it after `wait_seconds`. A database
// without a catalog file yet, or on a file system without record locks, is
// taken as it is: an empty lock.
std::optional<platform::ByteLock> lock_for_writing(const std::string& base, int wait_seconds, std::string* problem);

}  // namespace marlin::kdf
