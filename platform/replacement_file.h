#pragma once
// Writing a file so that a reader, or a failure half-way, never sees half of
// it: the bytes go to a new file of a unique name beside the target, reach
// the disk, and only then is the new file renamed over the target (its
// directory synced after). A rename replaces a symbolic link itself, never
// the file it points to. Until commit() the target is as it was; a
// replacement dropped without commit() removes its new file.
//
// Host files are also compared by identity (device and inode) here, so that
// a tool can refuse to write over one of its own inputs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace marlin::platform {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file a path names, links followed; nothing when there is none.
std::optional<FileIdentity> file_identity(const std::string& path);
// The directory entry itself: a symbolic link is not followed.
std::optional<FileIdentity> entry_identity(const std::string& path);
// The running program's own executable.
std::optional<FileIdentity> own_executable_identity();

class ReplacementFile {
 public:
  // Creates the new file beside `target`; check ok() (else error() says why).
  // `executable` gives the new file execute permission (as the umask allows);
  // otherwise it takes the permissions of the regular file it replaces, or
  // the usual ones of a new file.
  explicit ReplacementFile(std::string target, bool executable = false);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The new file's own name, for writers that open it themselves; they
  // close it again before commit().
  const std::string& new_path() const { return temp_; }

  bool write(std::span<const uint8_t> bytes);
  // Syncs, renames into place, syncs the directory. False with error().
  bool commit();

 private:
  bool fail(const std::string& what);

  std::string target_;
  std::string temp_;
  std::string error_;
  int fd_ = -1;
  bool committed_ = false;
};

// The whole of `bytes` as the new content of `target`; "" or the reason.
std::string replace_file(const std::string& target, std::span<const uint8_t> bytes, bool executable = false);

}  // namespace marlin::platform
