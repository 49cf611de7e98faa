/*
 * Keeps the locks on the shared catalog file and records those held in bytes of the catalog image.
 * Catalog lock requests nest, and only the outermost pair touches the file. A table lock is either
 * a locked byte (state 1) or a share in a counter stored in the file (state 2), and the counter is
 * changed under the catalog lock.
 */
#include "engine/catalog_locks.h"

#include <chrono>
#include <thread>

#include "base/errors.h"
#include "base/little_endian.h"
#include "engine/engine_reporter.h"
#include "platform/dos_file.h"

namespace marlin {

CatalogLocks::CatalogLocks(platform::DosFiles& files) : files_(files) {
  pause_ = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
}

// The image is not owned and must stay alive until unbind or the next bind.
void CatalogLocks::bind(int catalog_handle, std::array<uint8_t, dbfile::kImageSize>* image, bool active) {
  handle_ = catalog_handle;
  image_ = image;
  active_ = active;
  nesting_ = 0;
}

void CatalogLocks::unbind() {
  handle_ = -1;
  image_ = nullptr;
  active_ = false;
  nesting_ = 0;
}

// Tries the lock and undoes it at once, since a trial lock left behind would shut out others. A
// missing handle or any refusal counts as held.
bool CatalogLocks::held_elsewhere(uint32_t offset) {
  if (handle_ < 0) return true;
  if (!files_.lock(handle_, offset, 1)) return true;
  if (!files_.unlock(handle_, offset, 1)) throw RunFailure("internal fault: a trial lock could not be undone");
  return false;
}

// The nesting is raised even when locking is inactive, so that each unlock_catalog finds its
// partner. The wait for another holder has no time limit.
void CatalogLocks::lock_catalog() {
  ++nesting_;
  if (nesting_ != 1 || !active()) return;
  for (;;) {
    platform::DosStatus st = files_.lock(handle_, dbfile::kCatalogLockByte, 1);
    if (st) break;
    // Only a lock held elsewhere is waited for; any other refusal means the
    // byte cannot be locked at all, and waiting would never end.
    if (st.error != platform::kDosLockViolation) return;
    pause_();
  }
  (*image_)[dbfile::kImageCatalogLockHeld] = 2;
}

// After two requests the first call only lowers 2 to 1; the second frees the byte.
void CatalogLocks::unlock_catalog() {
  if (nesting_ > 0) --nesting_;
  if (nesting_ != 0) return;
  if (holds_catalog_lock()) {
    files_.unlock(handle_, dbfile::kCatalogLockByte, 1);
    (*image_)[dbfile::kImageCatalogLockHeld] = 0;
  }
}

void CatalogLocks::release_catalog_lock() {
  // The nesting ends with the lock: after an abort the outer requests never
  // come back to lower it.
  nesting_ = 0;
  if (!image_ || handle_ < 0) return;
  if ((*image_)[dbfile::kImageCatalogLockHeld] != 0) files_.unlock(handle_, dbfile::kCatalogLockByte, 1);
  (*image_)[dbfile::kImageCatalogLockHeld] = 0;
}

// A failed seek or a read of fewer than two bytes gives 0; a failed read is fatal.
int16_t CatalogLocks::read_counter(int t) {
  uint8_t b[2] = {0, 0};
  uint32_t at = dbfile::kSharedCounterBase + 2u * uint32_t(t);
  if (!files_.seek(handle_, int32_t(at), platform::SeekOrigin::kStart)) return 0;
  auto r = files_.read(handle_, b);
  if (!r) throw FatalError(dbfatal::kReadFailed);
  if (r.value < 2) return 0;
  return le16s(b);
}

void CatalogLocks::write_counter(int t, int16_t value) {
  uint8_t b[2];
  put_le16(b, uint16_t(value));
  uint32_t at = dbfile::kSharedCounterBase + 2u * uint32_t(t);
  if (!files_.seek(handle_, int32_t(at), platform::SeekOrigin::kStart)) throw FatalError(dbfatal::kWriteFailed);
  auto w = files_.write(handle_, b);
  if (!w || w.value != 2) throw FatalError(dbfatal::kWriteFailed);
}

// Reading and writing the counter form one step under the catalog lock, or two stations could both
// read 3 and both write 2. If either throws, the state stays 2 and the nesting stays raised until
// release_catalog_lock clears it.
void CatalogLocks::release_table_lock(int t) {
  if (!active() || t < 0 || t >= dbfile::kMaxTables) return;
  uint8_t& state = (*image_)[dbfile::kImageTableLockBase + size_t(t)];
  if (state == 1) {
    files_.unlock(handle_, dbfile::kTableLockBase + uint32_t(t), 1);
  } else if (state == 2) {
    lock_catalog();
    int16_t n = read_counter(t);
    if (n > 0) write_counter(t, int16_t(n - 1));
    unlock_catalog();
  } else {
    return;
  }
  state = 0;
}

// The catalog lock goes first because that sets the nesting to 0, so a state 2 release below takes
// the lock afresh.
void CatalogLocks::release_at_command_end() {
  if (!active()) return;
  release_catalog_lock();
  for (int t = 0; t < dbfile::kMaxTables; ++t) {
    uint8_t state = (*image_)[dbfile::kImageTableLockBase + size_t(t)];
    if (state == 1 || state == 2) release_table_lock(t);
  }
}

}  // namespace marlin
