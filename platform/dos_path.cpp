/*
 * Translates between DOS names and host paths through a table that ties drive letters to host
 * directories. A DriveMap is built first, and DosPaths takes it over and picks its starting drive
 * and directory from the host working directory. absolute completes a name from the current drive
 * and that drive's current directory; to_host then walks the result component by component through
 * the host directories, and to_dos goes back by comparing path prefixes. With confinement on,
 * to_host finally checks the path with its links resolved against the mapped directories.
 */
#include "platform/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <vector>

#include "platform/environment.h"
#include "platform/host_directory.h"

namespace marlin::platform {

namespace {

// Both cases give the same index, 0 to 25, into the per-drive tables; -1 marks anything else and
// must be tested before indexing.
int drive_index(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The host path with runs of '/' collapsed, no trailing '/' and "." and ".."
// applied lexically, so that prefix tests compare like with like (links are not resolved:
// the path keeps the name it was reached by).
std::string normalize_host(std::string_view p) {
  std::vector<std::string> parts;
  std::string cur;
  // A ".." with nothing left to remove is ignored, as the host does at its root: "/a/../../b"
  // becomes "/b".
  auto flush = [&] {
    if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!cur.empty() && cur != ".") {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : p) {
    if (c == '/') flush(); else cur += c;
  }
  // The last component has no '/' after it to trigger the flush in the loop.
  flush();
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The part of host_path below root ("" for the root itself), or nothing when
// root does not contain it.
std::optional<std::string> below_root(const std::string& root, const std::string& host_path) {
  // "/" is the one normalized root that ends in a slash, so the general test below, which expects
  // a slash after the root, would fail for it.
  if (root == "/") return host_path.size() > 1 ? host_path.substr(1) : std::string();
  if (host_path == root) return std::string();
  // The slash test keeps "/data" from claiming "/database".
  if (host_path.size() > root.size() && host_path.compare(0, root.size(), root) == 0 &&
      host_path[root.size()] == '/')
    return host_path.substr(root.size() + 1);
  return std::nullopt;
}

// The mapped drive whose root holds the host path, the deepest root when
// several do, with the rest of the path in DOS form ("DATA\\SUB").
struct DriveOfPath {
  int drive;
  std::string rest;
};
std::optional<DriveOfPath> deepest_drive(const DriveMap& drives, const std::string& host_path) {
  std::optional<DriveOfPath> best;
  size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string* root = drives.host_root(char('A' + i));
    if (!root) continue;
    auto below = below_root(*root, host_path);
    // The rest may be empty, which still counts as found. On equal length the earlier letter
    // stays, so two drives mapped to one directory give a stable answer.
    if (!below || (best && root->size() <= best_len)) continue;
    for (char& c : *below)
      if (c == '/') c = '\\';
    best = DriveOfPath{i, *below};
    best_len = root->size();
  }
  return best;
}

// The host path with every link resolved; for a name that does not exist,
// its directory resolved and the name put after it. Nothing when even the
// directory cannot be resolved.
std::optional<std::string> real_host_path(const std::string& host) {
  // Given a null buffer, realpath allocates the result, which has to be freed here.
  if (char* real = ::realpath(host.c_str(), nullptr)) {
    std::string r(real);
    std::free(real);
    return r;
  }
  // Only a missing name may still be a file about to be created; a refused permission or a loop of
  // links ends the attempt.
  if (errno != ENOENT) return std::nullopt;
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string last = host.substr(slash + 1);
  // Put after the resolved directory, ".." would lead out of it again and defeat the prefix test
  // made on the result.
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  // A dangling link is not a new name: where it points is unknown.
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0) return std::nullopt;
  // For a name directly under the root the part before the slash is empty, which realpath does not
  // accept, hence "/".
  char* dir = ::realpath(slash == 0 ? "/" : host.substr(0, slash).c_str(), nullptr);
  if (!dir) return std::nullopt;
  std::string r(dir);
  std::free(dir);
  return join_host(r, last);
}

// The resolved host path when it lies inside a mapped drive's resolved
// directory; nothing otherwise.
std::optional<std::string> confined_host_path(const DriveMap& drives, const std::string& host) {
  auto real = real_host_path(host);
  if (!real) return std::nullopt;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string* root = drives.host_root(letter);
    if (!root) continue;
    // The root is resolved too, since it may itself be reached through a link; its plain spelling
    // would then not be a prefix of the resolved path. A root that cannot be resolved holds
    // nothing.
    auto real_root = real_host_path(*root);
    if (real_root && below_root(*real_root, *real)) return real;
  }
  return std::nullopt;
}

// Empty pieces are dropped, so doubled, leading and trailing separators make no difference.
std::vector<std::string> split(std::string_view s, bool (*sep)(char)) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (sep(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

}  // namespace

// ---- DriveMap ---------------------------------------------------------------

DriveMap::DriveMap() { roots_[2] = "/"; }

DriveMap DriveMap::from_environment() {
  DriveMap m;
  std::string cwd;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string var = std::string("MARLIN_DRIVE_") + letter;
    auto v = environment_variable(var.c_str());
    if (!v) continue;
    // A variable that is set but empty removes the drive, while an unset one leaves the mapping as
    // the constructor made it.
    if (v->empty()) {
      m.unmap(letter);
      continue;
    }
    std::string dir = *v;
    if (dir[0] != '/') {
      // A relative mapping is taken from the working directory at start.
      if (cwd.empty()) cwd = host_working_directory();
      dir = join_host(cwd, dir);
    }
    m.map(letter, dir);
  }
  auto confine = environment_variable("MARLIN_CONFINE");
  if (confine && *confine == "1") {
    m.confine();
    // The default C: is the host root, which holds every path, so confinement would refuse
    // nothing. It stays only when the environment names C: explicitly.
    if (!environment_variable("MARLIN_DRIVE_C")) m.unmap('C');
  }
  return m;
}

void DriveMap::map(char letter, std::string host_dir) {
  int i = drive_index(letter);
  if (i < 0) return;
  // below_root compares text, so roots must be stored in the same normalized form as the paths
  // tested against them.
  roots_[i] = normalize_host(host_dir.empty() ? "/" : host_dir);
}

void DriveMap::unmap(char letter) {
  int i = drive_index(letter);
  if (i >= 0) roots_[i].reset();
}

bool DriveMap::exists(char letter) const { return host_root(letter) != nullptr; }

// The pointer leads into this map and is good only until the drive is mapped again or unmapped.
const std::string* DriveMap::host_root(char letter) const {
  int i = drive_index(letter);
  if (i < 0 || !roots_[i]) return nullptr;
  return &*roots_[i];
}

// ---- DosPaths ---------------------------------------------------------------

std::string host_working_directory() {
  std::vector<char> buf(4096);
  // getcwd fails when the directory has been removed or its path does not fit the buffer; the host
  // root then stands in.
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  return std::string(buf.data());
}

DosPaths::DosPaths(DriveMap drives) : DosPaths(std::move(drives), host_working_directory()) {}

DosPaths::DosPaths(DriveMap drives, std::string_view host_working_directory) : drives_(std::move(drives)) {
  int best = -1;
  std::string rest;
  // With C: at "/" and D: at "/home/u", starting in "/home/u/DATA" gives D: and "DATA", because
  // the deeper root wins.
  if (auto found = deepest_drive(drives_, normalize_host(host_working_directory))) {
    best = found->drive;
    rest = found->rest;
  } else {
    // No drive holds the working directory: the root of C:, or of the first
    // drive there is.
    best = 2;
    // With no drive mapped at all, C: remains the current letter and later names fail with
    // kDosInvalidDrive.
    if (!drives_.exists('C'))
      for (int i = 0; i < 26; ++i)
        if (drives_.exists(char('A' + i))) {
          best = i;
          break;
        }
  }
  current_drive_ = char('A' + best);
  current_dirs_[best] = rest;
}

DosResult<std::string> DosPaths::current_directory(char drive) const {
  // Drive 0 means the current drive; otherwise a letter is expected.
  int i = drive == 0 ? current_drive_ - 'A' : drive_index(drive);
  if (i < 0 || !drives_.exists(char('A' + i))) return DosResult<std::string>::failure(kDosInvalidDrive);
  return DosResult<std::string>::success(current_dirs_[i]);
}

std::string DosPaths::current_path() const {
  return std::string(1, current_drive_) + ":\\" + current_dirs_[current_drive_ - 'A'];
}

DosStatus DosPaths::set_current_drive(char letter) {
  if (!drives_.exists(letter)) return DosStatus{kDosInvalidDrive};
  current_drive_ = char('A' + drive_index(letter));
  return {};
}

DosStatus DosPaths::set_current_directory(std::string_view dos_name) {
  auto abs = absolute(dos_name);
  if (!abs) return abs.status();
  if (has_wildcard(abs.value)) return DosStatus{kDosPathNotFound};
  auto host = to_host(abs.value);
  if (!host) return DosStatus{kDosPathNotFound};
  if (host_entry_kind(host.value) != EntryKind::kDirectory) return DosStatus{kDosPathNotFound};
  // Each drive has its own directory, stored without "C:\": "D:\DATA" sets "DATA" for D: and
  // leaves the current drive alone. absolute has already made the letter upper case, so the index
  // is in range.
  current_dirs_[abs.value[0] - 'A'] = abs.value.substr(3);
  return {};
}

DosResult<std::string> DosPaths::absolute(std::string_view name) const {
  using R = DosResult<std::string>;
  // A NUL inside the name would end the host path early in the system calls, and another file
  // would be reached.
  if (name.empty() || name.find('\0') != std::string_view::npos) return R::failure(kDosFileNotFound);
  char drive = current_drive_;
  if (name.size() >= 2 && name[1] == ':') {
    int i = drive_index(name[0]);
    if (i < 0) return R::failure(kDosInvalidDrive);
    drive = char('A' + i);
    name.remove_prefix(2);
  }
  if (!drives_.exists(drive)) return R::failure(kDosInvalidDrive);

  std::vector<std::string> parts;
  // Without a leading separator the name continues from that drive's directory: with C: in
  // "DATA\SUB", "C:..\X" gives "C:\DATA\X".
  if (name.empty() || !is_separator(name[0])) parts = split(current_dirs_[drive - 'A'], is_separator);
  for (std::string& part : split(name, is_separator)) {
    if (part == ".") continue;
    if (part == "..") {
      // Going above the drive's root is an error here, unlike in normalize_host, so ".." cannot
      // leave the mapped directory.
      if (parts.empty()) return R::failure(kDosPathNotFound);
      parts.pop_back();
      continue;
    }
    // DOS drops the dots that end a name ("FILE." is "FILE").
    while (part.size() > 1 && part.back() == '.') part.pop_back();
    // A part such as "..." has just shrunk to "." and must be skipped like one.
    if (part == ".") continue;
    parts.push_back(std::move(part));
  }
  // The result has an upper-case drive letter and at least three characters, with a final
  // backslash only for the root; to_host and set_current_directory cut off the first three on that
  // basis.
  std::string out(1, drive);
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return R::success(out);
}

DosResult<DosNameParts> split_dos_name(std::string_view name) {
  using R = DosResult<DosNameParts>;
  if (name.size() < 3 || name[1] != ':' || name[2] != '\\') return R::failure(kDosPathNotFound);
  DosNameParts parts;
  parts.drive = name[0];
  size_t last = name.rfind('\\');
  parts.last = std::string(name.substr(last + 1));
  // The directory keeps its leading backslash: "C:\A\B.TXT" gives "\A" and "B.TXT", and "C:\B.TXT"
  // gives "\" and "B.TXT".
  parts.directory = last == 2 ? std::string("\\") : std::string(name.substr(2, last - 2));
  return R::success(parts);
}

DosResult<std::string> DosPaths::to_host(std::string_view dos_name) const {
  using R = DosResult<std::string>;
  auto abs = absolute(dos_name);
  if (!abs) return abs;
  const std::string& a = abs.value;
  // absolute has already refused unmapped drives, so host_root is not null here.
  std::string host = *drives_.host_root(a[0]);
  std::vector<std::string> parts = split(std::string_view(a).substr(3), is_separator);
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // DOS tells a bad last name from a bad directory on the way, and callers rely on the two
    // errors differing.
    if (has_wildcard(parts[i])) return R::failure(last ? kDosFileNotFound : kDosPathNotFound);
    auto entry = find_entry(host, parts[i]);
    if (!last) {
      if (!entry) return R::failure(kDosPathNotFound);
      // The walk goes on with the entry as the host spells it, since the next lookup needs a
      // directory that really exists.
      host = join_host(host, *entry);
      if (host_entry_kind(host) != EntryKind::kDirectory) return R::failure(kDosPathNotFound);
    } else {
      // A name that does not exist yet keeps the spelling it was given.
      host = join_host(host, entry ? *entry : parts[i]);
    }
  }
  // Any component may be a link, so the check waits for the complete path. The resolved path is
  // returned, so the caller opens the one that was tested.
  if (drives_.confined()) {
    auto inside = confined_host_path(drives_, host);
    if (!inside) return R::failure(kDosPathNotFound);
    return R::success(*inside);
  }
  return R::success(host);
}

std::optional<std::string> DosPaths::to_dos(std::string_view host_path) const {
  if (host_path.empty() || host_path[0] != '/') return std::nullopt;
  auto found = deepest_drive(drives_, normalize_host(host_path));
  if (!found) return std::nullopt;
  return std::string(1, char('A' + found->drive)) + ":\\" + found->rest;
}

// Meant to be called after an open has failed: it repeats the steps, name first, then host file,
// and reports the first that fails.
std::string open_failure_reason(const DosPaths& paths, std::string_view dos_name) {
  if (dos_name.empty()) return "no name was given";
  auto host = paths.to_host(dos_name);
  if (!host) {
    auto abs = paths.absolute(dos_name);
    if (!abs) return "it is no valid DOS name";
    if (!paths.drive_exists(abs.value[0])) return std::string("drive ") + abs.value[0] + ": is not mapped";
    return "a directory on its way does not exist";
  }
  // O_NONBLOCK keeps a pipe without a writer from hanging this probe, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int fd = ::open(host.value.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    // The host lets a directory be opened for reading, so success here does not mean that the name
    // is a usable file.
    return host.value + ": it cannot be opened as a file";
  }
  return host.value + ": " + std::strerror(errno);
}

}  // namespace marlin::platform
