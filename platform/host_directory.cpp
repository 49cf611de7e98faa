/*
 * Looks names up on the host file system afresh at each call, keeping no state in between.
 * find_entry tries the name as written first and reads the whole directory only when that fails.
 * An unreadable directory and an ambiguous name both come back as nothing, just like a missing
 * entry.
 */
#include "platform/host_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ascii_case.h"

namespace marlin::platform {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_ascii_upper(a[i]) != fold_ascii_upper(b[i])) return false;
  return true;
}

EntryKind host_entry_kind(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) return EntryKind::kMissing;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

std::string join_host(const std::string& dir, std::string_view name) {
  std::string p = dir;
  // An empty dir counts as the root: "" and "A" give "/A".
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

std::optional<std::vector<std::string>> list_directory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> find_entry(const std::string& dir, std::string_view name) {
  struct stat st {};
  std::string exact = join_host(dir, name);
  // lstat rather than stat, so a dangling link still counts as an existing entry.
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  auto names = list_directory(dir);
  if (!names) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& n : *names) {
    if (!equal_ignoring_case(n, name)) continue;
    // With README and readme present, Readme finds nothing, while README already matched exactly
    // above.
    if (found) return std::nullopt;  // two spellings: neither is "the" entry
    found = n;
  }
  return found;
}

}  // namespace marlin::platform
