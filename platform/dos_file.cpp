#include "platform/dos_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/host_directory.h"
#include "platform/printer.h"
#include "platform/record_lock.h"

namespace marlin::platform {

namespace {

constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 255;

uint16_t dos_error_of(int err) {
  switch (err) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EEXIST: return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosDiskFull;  // past the file size limit: no more room, as on a full disk
    case EBADF: return kDosInvalidHandle;
    default: return kDosAccessDenied;
  }
}

bool can_read(Access a) { return a != Access::kWriteOnly; }
bool can_write(Access a) { return a != Access::kReadOnly; }

// Whether an open with `held` sharing refuses another open for `access`.
bool refuses(Sharing held, Access access) {
  switch (held) {
    case Sharing::kDenyAll: return true;
    case Sharing::kDenyWrite: return can_write(access);
    case Sharing::kDenyRead: return can_read(access);
    default: return false;  // deny-none; compatibility is taken as deny-none
  }
}

struct Range {
  uint32_t offset;
  uint32_t length;
};

enum class Device { kNone, kNul, kPrinter, kRefused };

// The device a name stands for: its last component up to the first '.',
// compared ignoring case.
Device device_named(std::string_view dos_name) {
  size_t slash = dos_name.find_last_of("\\/:");
  std::string_view base = slash == std::string_view::npos ? dos_name : dos_name.substr(slash + 1);
  base = base.substr(0, base.find('.'));
  std::string upper;
  for (char c : base) upper += fold_ascii_upper(c);
  if (upper == "NUL") return Device::kNul;
  if (upper == "PRN" || upper == "LPT1" || upper == "LPT2" || upper == "LPT3") return Device::kPrinter;
  if (upper == "CON" || upper == "AUX" || upper == "CLOCK$" || upper == "COM1" || upper == "COM2" ||
      upper == "COM3" || upper == "COM4")
    return Device::kRefused;
  return Device::kNone;
}

}  // namespace

std::optional<OpenMode> OpenMode::from_byte(uint8_t mode) {
  uint8_t access = mode & 0x07;
  uint8_t sharing = (mode >> 4) & 0x07;
  if (access > 2 || sharing > 4 || (mode & 0x08)) return std::nullopt;
  return OpenMode{Access(access), Sharing(sharing)};
}

enum class CreateHow { kNone, kCreate, kCreateNew };

struct DosFiles::Table {
  DosResult<int> open(const DosPaths& paths, std::string_view name, OpenMode mode, CreateHow how);
  Printer* printer = nullptr;
  struct OpenFile {
    int fd = -1;  // -1 for a device
    Device device = Device::kNone;
    OpenMode mode;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<Range> locks;  // ranges this handle holds locked
    // The handle's file position, kept here rather than in the host's open
    // file: reads and writes go to it with pread and pwrite, so a seek costs
    // no host call.
    uint64_t position = 0;
    bool holds_writes = false;
    std::vector<uint8_t> held;  // written, not yet on the host (see hold_writes)
    uint64_t held_at = 0;       // where the held bytes go: position - held.size()
    // Read-ahead (see kReadAheadSize): ahead_size bytes of the host file from
    // ahead_at, all the way to its end when ahead_to_end. The buffer keeps
    // its size once made; ahead_size 0 holds nothing.
    std::vector<uint8_t> ahead;
    size_t ahead_size = 0;
    uint64_t ahead_at = 0;
    bool ahead_to_end = false;
    // Where the previous read of this handle began and ended.
    bool read_before = false;
    uint64_t last_read_at = 0;
    uint64_t last_read_end = 0;
  };
  int holding = 0;  // handles with hold_writes set: nothing to flush when 0
  // The handles holding read-ahead bytes (entries of `files`, which do not
  // move): a write looks through these alone.
  std::vector<OpenFile*> reading_ahead;

  void hold_ahead(OpenFile& f, size_t size) {
    if (f.ahead_size == 0) reading_ahead.push_back(&f);
    f.ahead_size = size;
  }
  void drop_ahead(OpenFile& f) {
    if (f.ahead_size == 0) return;
    f.ahead_size = 0;
    reading_ahead.erase(std::find(reading_ahead.begin(), reading_ahead.end(), &f));
  }
  // The read-ahead of every handle of the host file (dev, ino).
  void drop_ahead_of_file(dev_t dev, ino_t ino) {
    for (size_t i = reading_ahead.size(); i-- > 0;)
      if (reading_ahead[i]->dev == dev && reading_ahead[i]->ino == ino) drop_ahead(*reading_ahead[i]);
  }
  void drop_all_ahead() {
    for (OpenFile* f : reading_ahead) f->ahead_size = 0;
    reading_ahead.clear();
  }
  // A forward read of `buffer.size()` bytes at `at` served from the
  // read-ahead, fetched first when the read is `sequential` and the held
  // bytes do not cover it: the count served, or nothing when the read is to
  // go to the host.
  std::optional<size_t> read_from_ahead(OpenFile& f, std::span<uint8_t> buffer, uint64_t at, bool sequential);
  std::map<int, OpenFile> files;

  OpenFile* find(int handle) {
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
  }
  const OpenFile* find(int handle) const {
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
  }
  int free_handle() const {
    for (int h = kFirstHandle; h < kFirstHandle + kMaxHandles; ++h)
      if (!files.count(h)) return h;
    return -1;
  }
  // Writes the held bytes of one handle at its host position. On a failure
  // the bytes that did not reach the host are dropped (the caller reports
  // it), so that a later flush does not write them out of place.
  uint16_t flush(OpenFile& f) {
    if (f.held.empty()) return kDosOk;
    size_t done = 0;
    uint16_t error = kDosOk;
    while (done < f.held.size()) {
      ssize_t n = ::pwrite(f.fd, f.held.data() + done, f.held.size() - done, off_t(f.held_at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? dos_error_of(errno) : uint16_t(kDosDiskFull);
        break;
      }
      done += size_t(n);
    }
    f.held.clear();
    return error;
  }
  // Every held byte of the host file (dev, ino), whatever handle holds it.
  uint16_t flush_file(dev_t dev, ino_t ino) {
    uint16_t error = kDosOk;
    if (holding == 0) return error;
    for (auto& [h, f] : files)
      if (f.device == Device::kNone && f.dev == dev && f.ino == ino)
        if (uint16_t e = flush(f); e != kDosOk) error = e;
    return error;
  }
  bool conflicts(dev_t dev, ino_t ino, OpenMode mode) const {
    for (const auto& [h, f] : files) {
      if (f.device != Device::kNone || f.dev != dev || f.ino != ino) continue;
      if (refuses(f.mode.sharing, mode.access) || refuses(mode.sharing, f.mode.access)) return true;
    }
    return false;
  }
};

DosFiles::DosFiles(const DosPaths& paths) : paths_(paths), table_(std::make_unique<Table>()) {}

DosFiles::~DosFiles() {
  flush_all();
  for (auto& [h, f] : table_->files)
    if (f.fd >= 0) ::close(f.fd);
}

namespace {
void pwrite_all(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
}
}  // namespace

void DosFiles::write_out_when_dying(int handle, std::span<const uint8_t> tail) const {
  auto it = table_->files.find(handle);
  if (it == table_->files.end() || it->second.fd < 0) return;
  const Table::OpenFile& f = it->second;
  pwrite_all(f.fd, f.held.data(), f.held.size(), f.held_at);
  pwrite_all(f.fd, tail.data(), tail.size(), f.position);
}

void DosFiles::hold_writes(int handle) {
  auto* f = table_->find(handle);
  if (!f || f->device != Device::kNone || f->holds_writes) return;
  f->holds_writes = true;
  f->held.reserve(kWriteBufferSize);
  ++table_->holding;
}

bool DosFiles::flush_all() {
  bool ok = true;
  // A child program may change any file: nothing read ahead outlives this.
  table_->drop_all_ahead();
  if (table_->holding == 0) return ok;
  for (auto& [h, f] : table_->files)
    if (f.device == Device::kNone && table_->flush(f) != kDosOk) ok = false;
  return ok;
}

bool DosFiles::is_open(int handle) const { return table_->find(handle) != nullptr; }
int DosFiles::open_count() const { return int(table_->files.size()); }

std::optional<FileIdentity> DosFiles::identity(int handle) const {
  const Table::OpenFile* f = table_->find(handle);
  if (!f || f->fd < 0) return std::nullopt;
  return FileIdentity{uint64_t(f->dev), uint64_t(f->ino)};
}

std::optional<FileIdentity> DosFiles::identity_of(std::string_view name) const {
  if (device_named(name) != Device::kNone) return std::nullopt;
  auto host = paths_.to_host(name);
  if (!host) return std::nullopt;
  struct stat st {};
  if (::stat(host.value.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

DosResult<int> DosFiles::Table::open(const DosPaths& paths, std::string_view name, OpenMode mode,
                                     CreateHow how) {
  Table& table = *this;
  using R = DosResult<int>;
  if (Device device = device_named(name); device != Device::kNone) {
    if (device == Device::kRefused || (device == Device::kPrinter && !printer)) return R::failure(kDosAccessDenied);
    int handle = table.free_handle();
    if (handle < 0) return R::failure(kDosTooManyOpenFiles);
    OpenFile f;
    f.device = device;
    f.mode = mode;
    table.files.emplace(handle, std::move(f));
    return R::success(handle);
  }
  auto host = paths.to_host(name);
  if (!host) return R::failure(host.error);
  EntryKind kind = host_entry_kind(host.value);
  if (kind == EntryKind::kDirectory) return R::failure(kDosAccessDenied);
  if (how == CreateHow::kNone && kind == EntryKind::kMissing) return R::failure(kDosFileNotFound);
  if (how == CreateHow::kCreateNew && kind != EntryKind::kMissing) return R::failure(kDosFileExists);
  int handle = table.free_handle();
  if (handle < 0) return R::failure(kDosTooManyOpenFiles);

  // Without blocking: the open of a FIFO would wait for its other end (for
  // ever, and past a termination request); it is refused below instead.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= mode.access == Access::kReadOnly ? O_RDONLY : mode.access == Access::kWriteOnly ? O_WRONLY : O_RDWR;
  if (how == CreateHow::kCreate) flags |= O_CREAT;
  if (how == CreateHow::kCreateNew) flags |= O_CREAT | O_EXCL;
  int fd;
  do fd = ::open(host.value.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return R::failure(dos_error_of(errno));

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Devices, pipes and the like are not files a program may open here.
    ::close(fd);
    return R::failure(kDosAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A second handle of a file sees what the first one wrote.
  table.flush_file(st.st_dev, st.st_ino);
  if (table.conflicts(st.st_dev, st.st_ino, mode)) {
    ::close(fd);
    return R::failure(kDosSharingViolation);
  }
  // Cut to length 0 only after the sharing check: a refused create must not
  // destroy a file another handle holds.
  if (how == CreateHow::kCreate && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return R::failure(dos_error_of(err));
  }
  // The cut changes the file under every other handle of it.
  if (how == CreateHow::kCreate) table.drop_ahead_of_file(st.st_dev, st.st_ino);
  OpenFile f;
  f.fd = fd;
  f.mode = mode;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  table.files.emplace(handle, std::move(f));
  return R::success(handle);
}

DosResult<int> DosFiles::open(std::string_view name, OpenMode mode) {
  table_->printer = printer_;
  return table_->open(paths_, name, mode, CreateHow::kNone);
}

DosResult<int> DosFiles::create(std::string_view name) {
  table_->printer = printer_;
  return table_->open(paths_, name, OpenMode{Access::kReadWrite, Sharing::kCompatibility},
                   CreateHow::kCreate);
}

DosResult<int> DosFiles::create_new(std::string_view name) {
  table_->printer = printer_;
  return table_->open(paths_, name, OpenMode{Access::kReadWrite, Sharing::kCompatibility},
                   CreateHow::kCreateNew);
}

namespace {

// Reads up to out.size() bytes at `at`, as many as the host gives before the
// end of the file; -1 (with errno) when the first read fails. `at_end` tells
// whether the count stopped at the end of the file rather than at a failure.
ssize_t read_host(int fd, std::span<uint8_t> out, uint64_t at, bool* at_end = nullptr) {
  size_t done = 0;
  if (at_end) *at_end = false;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) break;
      return -1;
    }
    if (n == 0) {
      if (at_end) *at_end = true;
      break;
    }
    done += size_t(n);
  }
  return ssize_t(done);
}

}  // namespace

std::optional<size_t> DosFiles::Table::read_from_ahead(OpenFile& f, std::span<uint8_t> buffer, uint64_t at,
                                                       bool sequential) {
  auto held_covers = [&] {
    if (f.ahead_size == 0 || at < f.ahead_at || at > f.ahead_at + f.ahead_size) return false;
    return f.ahead_to_end || at + buffer.size() <= f.ahead_at + f.ahead_size;
  };
  if (!held_covers() && sequential) {
    drop_ahead(f);
    if (f.ahead.empty()) f.ahead.resize(kReadAheadSize);
    // A failed or empty fetch holds nothing: the plain read reports what
    // the host says. Bytes cut short by a failure do not stand for the end
    // of the file: the read that reaches them goes to the host and reports
    // it.
    bool at_end = false;
    ssize_t got = read_host(f.fd, f.ahead, at, &at_end);
    if (got > 0) {
      hold_ahead(f, size_t(got));
      f.ahead_at = at;
      f.ahead_to_end = at_end;
    }
  }
  if (!held_covers()) return std::nullopt;
  const size_t from = size_t(at - f.ahead_at);
  const size_t n = std::min(buffer.size(), f.ahead_size - from);
  std::memcpy(buffer.data(), f.ahead.data() + from, n);
  return n;
}

DosResult<uint32_t> DosFiles::read(int handle, std::span<uint8_t> buffer) {
  using R = DosResult<uint32_t>;
  auto* f = table_->find(handle);
  if (!f) return R::failure(kDosInvalidHandle);
  if (!can_read(f->mode.access)) return R::failure(kDosAccessDenied);
  if (f->device != Device::kNone) return R::success(0);
  if (uint16_t e = table_->flush_file(f->dev, f->ino); e != kDosOk) return R::failure(e);
  const uint64_t at = f->position;
  const bool forward = f->read_before && at >= f->last_read_at;
  const bool sequential = forward && at <= f->last_read_end;
  // A read that goes back starts afresh: what is held ahead may be older
  // than the file.
  if (!forward) table_->drop_ahead(*f);
  f->read_before = true;
  f->last_read_at = at;

  if (buffer.size() >= kReadAheadMinimum && buffer.size() <= kReadAheadMaximum && forward) {
    if (std::optional<size_t> n = table_->read_from_ahead(*f, buffer, at, sequential)) {
      f->position += *n;
      f->last_read_end = f->position;
      return R::success(uint32_t(*n));
    }
  }
  ssize_t done = read_host(f->fd, buffer, at);
  if (done < 0) {
    f->last_read_end = at;
    return R::failure(dos_error_of(errno));
  }
  f->position += uint64_t(done);
  f->last_read_end = f->position;
  return R::success(uint32_t(done));
}

DosResult<uint32_t> DosFiles::write(int handle, std::span<const uint8_t> bytes) {
  using R = DosResult<uint32_t>;
  auto* f = table_->find(handle);
  if (!f) return R::failure(kDosInvalidHandle);
  if (!can_write(f->mode.access)) return R::failure(kDosAccessDenied);
  if (f->device == Device::kNul) return R::success(uint32_t(bytes.size()));
  if (f->device == Device::kNone) table_->drop_ahead_of_file(f->dev, f->ino);
  if (f->device == Device::kPrinter) {
    DosStatus st = printer_ ? printer_->write(bytes) : DosStatus{kDosFailOnCriticalError};
    if (!st) return R::failure(st.error);
    return R::success(uint32_t(bytes.size()));
  }
  if (f->holds_writes) {
    if (!bytes.empty() && f->held.size() + bytes.size() <= kWriteBufferSize) {
      if (f->held.empty()) f->held_at = f->position;
      f->held.insert(f->held.end(), bytes.begin(), bytes.end());
      f->position += bytes.size();
      return R::success(uint32_t(bytes.size()));
    }
    // What is held goes first; a failure there means none of these bytes
    // can follow it in place.
    uint16_t e = table_->flush(*f);
    if (e == kDosDiskFull) return R::success(0);
    if (e != kDosOk) return R::failure(e);
    if (!bytes.empty() && bytes.size() < kWriteBufferSize) {
      f->held_at = f->position;
      f->held.insert(f->held.end(), bytes.begin(), bytes.end());
      f->position += bytes.size();
      return R::success(uint32_t(bytes.size()));
    }
  }
  if (bytes.empty()) {
    if (::ftruncate(f->fd, off_t(f->position)) != 0) return R::failure(dos_error_of(errno));
    return R::success(0);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(f->fd, bytes.data() + done, bytes.size() - done, off_t(f->position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk is a short count, as DOS reports it; other failures are
      // errors when nothing was written.
      if (done || (n < 0 && dos_error_of(errno) == kDosDiskFull) || n == 0) break;
      return R::failure(dos_error_of(errno));
    }
    done += size_t(n);
  }
  f->position += done;
  return R::success(uint32_t(done));
}

DosResult<uint32_t> DosFiles::seek(int handle, int32_t offset, SeekOrigin origin) {
  using R = DosResult<uint32_t>;
  auto* f = table_->find(handle);
  if (!f) return R::failure(kDosInvalidHandle);
  if (f->device != Device::kNone) return R::success(0);  // a device has no position
  if (uint16_t e = table_->flush(*f); e != kDosOk) return R::failure(e);
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) {
    base = int64_t(f->position);
  } else if (origin == SeekOrigin::kEnd) {
    struct stat st {};
    base = ::fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
  }
  if (base < 0) return R::failure(dos_error_of(errno));
  int64_t target = base + offset;
  if (target < 0 || target > int64_t(UINT32_MAX)) return R::failure(kDosInvalidFunction);
  f->position = uint64_t(target);
  return R::success(uint32_t(target));
}

DosStatus DosFiles::close(int handle) {
  auto it = table_->files.find(handle);
  if (it == table_->files.end()) return DosStatus{kDosInvalidHandle};
  // Closing releases the handle's locks, as DOS does for a closed handle.
  uint16_t flushed = it->second.fd >= 0 ? table_->flush(it->second) : uint16_t(kDosOk);
  if (it->second.holds_writes) --table_->holding;
  table_->drop_ahead(it->second);
  int rc = it->second.fd >= 0 ? ::close(it->second.fd) : 0;
  table_->files.erase(it);
  if (flushed != kDosOk) return DosStatus{flushed};
  return DosStatus{rc == 0 || errno == EINTR ? kDosOk : kDosAccessDenied};
}

DosStatus DosFiles::remove(std::string_view name) {
  if (device_named(name) != Device::kNone) return DosStatus{kDosAccessDenied};
  auto host = paths_.to_host(name);
  if (!host) return host.status();
  EntryKind kind = host_entry_kind(host.value);
  if (kind == EntryKind::kMissing) return DosStatus{kDosFileNotFound};
  if (kind != EntryKind::kFile) return DosStatus{kDosAccessDenied};
  if (table_->holding > 0 || !table_->reading_ahead.empty()) {
    struct stat st {};
    if (::stat(host.value.c_str(), &st) == 0) {
      table_->flush_file(st.st_dev, st.st_ino);
      table_->drop_ahead_of_file(st.st_dev, st.st_ino);
    }
  }
  // A file without write permission counts as read-only, which DOS does not
  // delete.
  if (::access(host.value.c_str(), W_OK) != 0) return DosStatus{kDosAccessDenied};
  if (::unlink(host.value.c_str()) != 0) return DosStatus{dos_error_of(errno)};
  return {};
}

// ---- byte-range locks -------------------------------------------------------
// DOS locks are held by a handle: locking a range the handle already holds
// (any overlap) is a lock violation, and unlocking needs the exact range.
// Between processes they are POSIX record locks on the same bytes: open file
// description locks where the host has them (so two handles of one process
// also exclude each other), else classic process locks. A host or file
// system without record locks makes every lock call kDosInvalidFunction, and
// the database then works as a single user.

namespace {

int set_lock(int fd, short type, uint32_t offset, uint32_t length) {
  return set_record_lock(fd,
                         type == F_RDLCK   ? RecordLockType::kShared
                         : type == F_WRLCK ? RecordLockType::kExclusive
                                           : RecordLockType::kUnlock,
                         offset, length);
}

uint16_t lock_error_of(int err) {
  if (err == EACCES || err == EAGAIN) return kDosLockViolation;
  if (err == EBADF) return kDosInvalidHandle;
  return kDosInvalidFunction;  // ENOLCK, EINVAL, EOPNOTSUPP: no locking here
}

bool overlaps(const Range& r, uint32_t offset, uint32_t length) {
  uint64_t a0 = r.offset, a1 = uint64_t(r.offset) + r.length;
  uint64_t b0 = offset, b1 = uint64_t(offset) + length;
  return a0 < b1 && b0 < a1;
}

}  // namespace

DosStatus DosFiles::lock(int handle, uint32_t offset, uint32_t length) {
  auto* f = table_->find(handle);
  if (!f) return DosStatus{kDosInvalidHandle};
  if (f->device != Device::kNone) return DosStatus{kDosInvalidFunction};
  if (uint16_t e = table_->flush_file(f->dev, f->ino); e != kDosOk) return DosStatus{e};
  // Locks are where users of a shared file meet: what was read ahead of any
  // file may have changed meanwhile.
  table_->drop_all_ahead();
  if (length == 0) return {};
  for (const Range& r : f->locks)
    if (overlaps(r, offset, length)) return DosStatus{kDosLockViolation};
  int err = set_lock(f->fd, F_WRLCK, offset, length);
  if (err == EBADF && !can_write(f->mode.access)) err = set_lock(f->fd, F_RDLCK, offset, length);
  if (err) return DosStatus{lock_error_of(err)};
  f->locks.push_back(Range{offset, length});
  return {};
}

DosStatus DosFiles::unlock(int handle, uint32_t offset, uint32_t length) {
  auto* f = table_->find(handle);
  if (!f) return DosStatus{kDosInvalidHandle};
  if (f->device != Device::kNone) return DosStatus{kDosInvalidFunction};
  if (uint16_t e = table_->flush_file(f->dev, f->ino); e != kDosOk) return DosStatus{e};
  table_->drop_all_ahead();
  for (auto it = f->locks.begin(); it != f->locks.end(); ++it) {
    if (it->offset != offset || it->length != length) continue;
    int err = set_lock(f->fd, F_UNLCK, offset, length);
    if (err) return DosStatus{lock_error_of(err)};
    f->locks.erase(it);
    return {};
  }
  return DosStatus{kDosLockViolation};
}

}  // namespace marlin::platform
