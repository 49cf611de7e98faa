/*
 * Takes the exclusive lock by trying again and again without blocking, and turns each outcome into
 * a held lock, a refusal with its reason, or an empty lock. Each turn starts with a fresh lock
 * object, so only the deadline and the catalog path carry over from one try to the next.
 */
#include "tools/kdf/write_lock.h"

#include <chrono>
#include <thread>

#include "engine/database_format.h"
#include "tools/kdf/kdf_store.h"

namespace marlin::kdf {

std::optional<platform::ByteLock> lock_for_writing(const std::string& base, int wait_seconds, std::string* problem) {
  using Clock = std::chrono::steady_clock;
  // A steady clock, so that setting the system time neither shortens nor stretches the wait.
  const auto deadline = Clock::now() + std::chrono::seconds(wait_seconds);
  const std::string catalog = catalog_path(base);
  for (;;) {
    platform::ByteLock lock;
    switch (lock.try_lock(catalog, dbfile::kDatabaseInUseByte, platform::LockKind::kExclusive)) {
      case platform::LockOutcome::kLocked:
        // A writer that finished meanwhile renamed a new catalog into place:
        // the lock must be on that one.
        if (lock.still_names(catalog)) return lock;
        continue;
      case platform::LockOutcome::kHeldShared:
        if (problem) *problem = base + " is open in a running application";
        return std::nullopt;
      case platform::LockOutcome::kHeldExclusive:
        // Tested only after a failed try, so a wait of 0 seconds still makes one attempt.
        if (Clock::now() >= deadline) {
          if (problem)
            *problem = base + " is being written by another kdf (waited " + std::to_string(wait_seconds) +
                       " s; --wait SECONDS waits longer)";
          return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      case platform::LockOutcome::kNotSupported:
      case platform::LockOutcome::kCannotOpen:
        return platform::ByteLock{};
    }
  }
}

}  // namespace marlin::kdf
