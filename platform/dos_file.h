#pragma once
// Handle-based files in the manner of DOS: open with an access and a sharing
// mode, create, create-new, read, write, seek, close, delete, and one-byte
// range locks. Every call returns a DOS error number instead of throwing.
//
// Handles are small integers from 5 upwards (0..4 are the DOS standard
// devices, never handed out); -1 is "no handle". The table lives in this
// object, one per run; closing it closes every file still open.
//
// Sharing modes are enforced between the handles of this table (a second open
// of the same host file that the first one's sharing mode refuses, or that
// would refuse the first one's access, fails with kDosSharingViolation).
// Compatibility mode is treated as deny-none. Other processes are not held
// back by sharing modes: they coordinate through the byte-range locks.
//
// Writing zero bytes sets the file's length to the current position, as DOS
// function 40h does; that is how a file is cut short.
//
// The DOS device names are devices in every directory and with any
// extension, as under DOS: NUL swallows what is written and reads as empty;
// PRN and LPT1..LPT3 write to the printer given with attach_printer. The
// other devices (CON, AUX, COM1..COM4, CLOCK$) are refused with
// kDosAccessDenied rather than created as files of that name.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace marlin::platform {

enum class Access : uint8_t { kReadOnly = 0, kWriteOnly = 1, kReadWrite = 2 };
enum class Sharing : uint8_t {
  kCompatibility = 0,
  kDenyAll = 1,
  kDenyWrite = 2,
  kDenyRead = 3,
  kDenyNone = 4,
};

// The DOS open-mode byte: access in bits 0-2, sharing in bits 4-6
// (0x40 = read-only deny-none, 0x42 = read-write deny-none).
struct OpenMode {
  Access access = Access::kReadOnly;
  Sharing sharing = Sharing::kCompatibility;

  // Nothing when the byte names no access or sharing mode.
  static std::optional<OpenMode> from_byte(uint8_t mode);
  constexpr uint8_t byte() const { return uint8_t(uint8_t(access) | (uint8_t(sharing) << 4)); }
};
inline constexpr OpenMode kReadOnlyDenyNone{Access::kReadOnly, Sharing::kDenyNone};    // 0x40
inline constexpr OpenMode kReadWriteDenyNone{Access::kReadWrite, Sharing::kDenyNone};  // 0x42

enum class SeekOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

inline constexpr int kNoHandle = -1;

class Printer;

// A host file's identity: two names denote the same file exactly when their
// identities are equal, whatever their spelling (case, "." and "..", another
// drive mapped to the same directory, a symbolic or a hard link).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  constexpr bool operator==(const FileIdentity&) const = default;
};

class DosFiles {
 public:
  explicit DosFiles(const DosPaths& paths);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Opens an existing file (function 3Dh). kDosFileNotFound / kDosPathNotFound
  // when it is not there, kDosAccessDenied for a directory or a refused host
  // permission, kDosSharingViolation as above.
  DosResult<int> open(std::string_view dos_name, OpenMode mode);
  // Creates the file, or cuts an existing one to length 0 (function 3Ch);
  // the handle is read-write, compatibility mode.
  DosResult<int> create(std::string_view dos_name);
  // Creates the file only when it does not exist (function 5Bh):
  // kDosFileExists otherwise.
  DosResult<int> create_new(std::string_view dos_name);

  // Reads up to buffer.size() bytes at the file position; fewer at the end of
  // the file (0 there). kDosAccessDenied on a write-only handle.
  DosResult<uint32_t> read(int handle, std::span<uint8_t> buffer);
  // Writes at the file position; an empty buffer sets the length (see above).
  // Returns the bytes written (fewer when the disk is full).
  DosResult<uint32_t> write(int handle, std::span<const uint8_t> bytes);
  // Moves the file position; returns the new position from the start. A
  // position before the start of the file is refused (kDosInvalidFunction)
  // and the old position kept.
  DosResult<uint32_t> seek(int handle, int32_t offset, SeekOrigin origin);
  DosStatus close(int handle);
  // Deletes a file (function 41h); a directory is kDosAccessDenied.
  DosStatus remove(std::string_view dos_name);

  // One-byte (or longer) range locks (function 5Ch): 0 locks, 1 unlocks.
  // A lock held by another process is kDosLockViolation.
  DosStatus lock(int handle, uint32_t offset, uint32_t length);
  DosStatus unlock(int handle, uint32_t offset, uint32_t length);

  // Write-behind for one handle, as DOS kept a file's last sector in its
  // buffers: what is written to it is held in memory (up to
  // kWriteBufferSize bytes) and goes to the host in large writes. The held
  // bytes are written out before anything could see the file without them:
  // on close, seek, truncation, a read or lock of the handle, an open, read,
  // lock or removal of the same file through any handle, flush_all, and the
  // destruction of this table. A host failure found while writing them out
  // is the result of the call that wrote them out (a short count for a
  // write, the error for the others). Devices are never held.
  static constexpr size_t kWriteBufferSize = 16 * 1024;
  void hold_writes(int handle);
  // Writes out every held byte of every handle (before a child program runs,
  // at the end of the run), and drops every read-ahead. False when some
  // could not be written.
  bool flush_all();

  // Read-ahead for a handle read front to back in window-sized pieces (a
  // scan of the row file, a row list read back): a read of
  // kReadAheadMinimum to kReadAheadMaximum bytes that starts within the
  // handle's previous read, or where it ended, and is not held yet fetches
  // kReadAheadSize bytes from the host, and the reads of that size that
  // follow are served from them. Larger reads gain little from it and go to
  // the host (a sort's merge, reading runs in turn, would fetch more than it
  // uses); smaller reads, and reads out of order, go to the host as they
  // come.
  // Invariant: a read served from held bytes returns what the host file
  // held when they were fetched, so they are dropped whenever the file
  // could have changed or a user of a shared file could see it change: a
  // write or truncation of the file through any handle (a create's cut to
  // length 0 included), any lock or unlock (the meeting points of the users
  // of a shared file), a read of the handle that goes back, its close, the
  // file's removal and flush_all.
  static constexpr size_t kReadAheadMinimum = 4096;
  static constexpr size_t kReadAheadMaximum = 8192;
  static constexpr size_t kReadAheadSize = 64 * 1024;

  bool is_open(int handle) const;
  // The identity of the file an open handle reads (nothing for a device or a
  // handle that is not open), and of the file a name denotes (symbolic links
  // followed; nothing when it does not exist).
  std::optional<FileIdentity> identity(int handle) const;
  std::optional<FileIdentity> identity_of(std::string_view dos_name) const;
  int open_count() const;

  // The printer behind PRN and LPT1..LPT3; without one they are refused.
  void attach_printer(Printer* printer) { printer_ = printer; }

 private:
  struct Table;
  const DosPaths& paths_;
  std::unique_ptr<Table> table_;
  Printer* printer_ = nullptr;
};

}  // namespace marlin::platform
