/*
 * Answers wildcard searches from a snapshot. find_first resolves the pattern to a host directory,
 * lists it once, keeps the entries that fit and returns the first; find_next hands out the rest
 * from memory. Files created or deleted in between therefore do not disturb a running search, and
 * a new find_first drops the old matches. Names are compared in a fixed 11-character form, and
 * host times are packed into DOS words in local time.
 */
#include "platform/dos_find.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/ascii_case.h"
#include "platform/host_directory.h"

namespace marlin::platform {

namespace {

// The 11-character blank-padded form of a pattern or name: name part up to
// the first '.', cut to 8; extension after it, cut to 3; '*' fills the rest
// of its field with '?'.
std::string fcb_form(std::string_view s) {
  std::string out(11, ' ');
  size_t dot = s.find('.');
  std::string_view name = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto fill = [&](std::string_view part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = fold_ascii_upper(part[i]);
    }
  };
  fill(name, 0, 8);
  fill(ext, 8, 3);
  return out;
}

uint16_t dos_time_of(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  // Two-second steps make the seconds fit in 5 bits: 13:45:31 gives 26624 + 1440 + 15 = 0x6DAF.
  return uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

uint16_t dos_date_of(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900 - 1980;
  if (year < 0) return uint16_t((1 << 5) | 1);  // before 1980: the first day DOS knows
  // Seven bits are left for the year, so 2107 is the last one; a larger value would lose its top
  // bits and wrap to an early year.
  if (year > 127) year = 127;
  return uint16_t((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

}  // namespace

bool is_8_3_name(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8 && name.find_first_of(" *?\\") == std::string_view::npos;
  if (name.find('.', dot + 1) != std::string_view::npos) return false;
  if (dot > 8 || name.size() - dot - 1 > 3) return false;
  return name.find_first_of(" *?\\") == std::string_view::npos;
}

bool matches_8_3(std::string_view pattern, std::string_view name) {
  std::string p = fcb_form(pattern);
  std::string n = fcb_form(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

DosResult<FoundEntry> DosSearch::find_first(std::string_view pattern, uint8_t attributes) {
  using R = DosResult<FoundEntry>;
  matches_.clear();
  next_ = 0;
  auto abs = paths_.absolute(pattern);
  // Only a bad drive keeps its own error; any other malformed pattern counts as a missing path.
  if (!abs) return R::failure(abs.error == kDosInvalidDrive ? kDosInvalidDrive : kDosPathNotFound);
  auto parts = split_dos_name(abs.value);
  if (!parts) return R::failure(kDosPathNotFound);
  // A pattern such as "C:\" names the root itself and leaves nothing to match.
  if (parts.value.last.empty()) return R::failure(kDosFileNotFound);
  std::string dir_name = std::string(1, parts.value.drive) + ":" + parts.value.directory;
  auto dir = paths_.to_host(dir_name);
  if (!dir || host_entry_kind(dir.value) != EntryKind::kDirectory) return R::failure(kDosPathNotFound);
  auto names = list_directory(dir.value);
  if (!names) return R::failure(kDosPathNotFound);

  for (const std::string& n : *names) {
    if (!is_8_3_name(n) || !matches_8_3(parts.value.last, n)) continue;
    std::string host = join_host(dir.value, n);
    struct stat st {};
    // stat follows links, so a dangling link, or an entry deleted since the listing, is passed
    // over without ending the search.
    if (::stat(host.c_str(), &st) != 0) continue;
    FoundEntry e;
    e.name = n;
    if (S_ISDIR(st.st_mode)) {
      if (!(attributes & attr::kDirectory)) continue;
      e.attributes = attr::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      e.attributes = attr::kArchive;
      if (::access(host.c_str(), W_OK) != 0) e.attributes |= attr::kReadOnly;
      // The DOS size has 32 bits; a larger file is shown as 4294967295 bytes instead of a wrapped,
      // small size.
      e.size = st.st_size > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
    } else {
      continue;  // devices, pipes, sockets are nothing DOS would list
    }
    e.dos_time = dos_time_of(st.st_mtime);
    e.dos_date = dos_date_of(st.st_mtime);
    matches_.push_back(std::move(e));
  }
  if (matches_.empty()) return R::failure(kDosFileNotFound);
  return R::success(matches_[next_++]);
}

DosResult<FoundEntry> DosSearch::find_next() {
  using R = DosResult<FoundEntry>;
  if (next_ >= matches_.size()) return R::failure(kDosNoMoreFiles);
  return R::success(matches_[next_++]);
}

}  // namespace marlin::platform
