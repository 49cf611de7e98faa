#pragma once
// The engine's part of the multi-user protocol on the catalog file: one-byte
// locks (the platform's record locks at the same offsets) and the shared
// counters of the lock area.
//
//  - Byte 136 is the catalog lock. It is held while a length long of the
//    header or a shared counter is read, changed and written back. Requests
//    nest: only the outermost one locks and unlocks the byte.
//  - Byte 56 + t is table t's exclusive lock; the word at 137 + 2t counts the
//    sessions sharing table t. This program never takes table locks; it only
//    releases those its bookkeeping records (image byte 57 + t: 1 exclusive,
//    2 shared), which is what other programs of the same database rely on.
//  - Image byte 56 is 2 while this process holds the catalog lock.
//
// Waiting for the catalog lock has no time-out: the attempt is repeated after
// a pause of half a second for as long as another session holds it.
#include <array>
#include <cstdint>
#include <functional>

#include "engine/database_format.h"

namespace marlin {

namespace platform { class DosFiles; }

class CatalogLocks {
 public:
  using Pause = std::function<void()>;
  // The default pause sleeps for half a second.
  explicit CatalogLocks(platform::DosFiles& files);

  // Starts the bookkeeping for a newly opened catalog; the image is the
  // catalog's in-memory bytes 0..1216, whose lock area the caller has zeroed.
  void bind(int catalog_handle, std::array<uint8_t, dbfile::kImageSize>* image, bool active);
  void unbind();
  bool active() const { return active_ && handle_ >= 0; }
  bool image_bound() const { return image_ != nullptr; }
  void set_active(bool on) { active_ = on; }
  void set_pause(Pause pause) { pause_ = std::move(pause); }

  // Whether the byte is held elsewhere (a trial lock fails); a successful
  // trial lock is undone at once (a failure to undo it is an internal fault:
  // RunFailure).
  bool held_elsewhere(uint32_t offset);

  void lock_catalog();
  void unlock_catalog();
  void release_catalog_lock();
  void release_table_lock(int table);
  void release_at_command_end();

  int nesting() const { return nesting_; }
  bool holds_catalog_lock() const { return image_ && (*image_)[dbfile::kImageCatalogLockHeld] == 2; }

  // The shared counter of table t as the file holds it (for tests and kdf).
  int16_t read_counter(int table);

 private:
  void write_counter(int table, int16_t value);

  platform::DosFiles& files_;
  int handle_ = -1;
  std::array<uint8_t, dbfile::kImageSize>* image_ = nullptr;
  bool active_ = false;
  int nesting_ = 0;
  Pause pause_;
};

}  // namespace marlin
