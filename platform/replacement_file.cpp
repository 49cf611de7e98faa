/*
 * Builds a file's new content under a temporary name and renames it over the target. The
 * constructor creates the temporary file and sets its permissions, write fills it, and commit
 * syncs, closes and renames. The first error is kept and makes later writes and commits return
 * false, and the destructor removes a temporary file that was not committed.
 */
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace marlin::platform {

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t current_umask() {
  // The umask can be read only by setting it, so it is swapped and put back at once.
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::optional<FileIdentity> entry_identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::optional<FileIdentity> own_executable_identity() { return file_identity("/proc/self/exe"); }

ReplacementFile::ReplacementFile(std::string target, bool executable) : target_(std::move(target)) {
  if (target_.empty() || target_.back() == '/') {
    error_ = "no file name in " + target_;
    return;
  }
  // The new file shares the target's directory because rename cannot cross file systems.
  std::string pattern = directory_of(target_) + "/." + file_part(target_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    fail("cannot create a new file beside " + target_);
    return;
  }
  temp_ = name.data();
  // mkstemp makes the file 0600, so the mode is set by hand: with umask 022 a new file gets 0644,
  // or 0755 when executable. A target that is a symbolic link is not a regular file to lstat, so
  // it lends no mode.
  mode_t mode = 0666 & ~current_umask();
  struct stat old {};
  if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  if (executable) mode |= (0111 & ~current_umask());
  if (::fchmod(fd_, mode) != 0) fail("cannot set the permissions of " + temp_);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacementFile::fail(const std::string& what) {
  // Reads errno, so a caller whose failure does not come from a system call clears it first, as
  // write does.
  if (error_.empty()) error_ = what + (errno ? std::string(": ") + std::strerror(errno) : std::string());
  return false;
}

bool ReplacementFile::write(std::span<const uint8_t> bytes) {
  if (!ok()) return false;
  if (fd_ < 0) {
    errno = 0;
    return fail("cannot write " + target_ + ": the new file is closed");
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write " + target_);
    done += size_t(n);
  }
  return true;
}

bool ReplacementFile::commit() {
  if (!ok()) return false;
  // A writer that opened the new file by name has closed it: sync it anew.
  int fd = fd_ >= 0 ? fd_ : ::open(temp_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail("cannot reopen " + temp_);
  bool synced = ::fsync(fd) == 0;
  // A failed close counts as a failed sync: the rename is then skipped and the target keeps its
  // old content.
  if (::close(fd) != 0) synced = false;
  fd_ = -1;
  if (!synced) return fail("cannot write " + target_);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot replace " + target_);
  committed_ = true;
  // The rename itself reaches the disk with the directory.
  int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The replacement has already happened, so a failure to open or sync the directory does not
  // change the result.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string replace_file(const std::string& target, std::span<const uint8_t> bytes, bool executable) {
  ReplacementFile file(target, executable);
  if (!file.write(bytes) || !file.commit()) return file.error();
  return "";
}

}  // namespace marlin::platform
