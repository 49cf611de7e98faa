#pragma once
// Wildcard searches (DOS find-first / find-next) over host directory listings.
//
// A pattern is a DOS name whose last component may hold '*' and '?'. It is
// matched by the 8.3 rules: name and extension are compared as blank-padded
// fields of 8 and 3 characters; '?' matches any character or the padding, '*'
// fills the rest of its field with '?'; letters compare without regard to
// case. So "*.*" matches every name and "*" only names without an extension.
//
// Host entries that cannot be DOS names (longer than 8.3, more than one dot,
// starting with a dot) are not seen. Ordinary files are always found;
// directories only when the directory attribute is asked for. Entries come in
// host-name order (sorted), so a search is repeatable.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace marlin::platform {

namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attr

struct FoundEntry {
  std::string name;  // as the host spells it
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t dos_time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t dos_date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The 8.3 match of one name against one pattern component (no directories).
bool matches_8_3(std::string_view pattern, std::string_view name);
// True when the host name can stand as a DOS 8.3 name.
bool is_8_3_name(std::string_view name);

// The state a DOS transfer area holds between find-first and find-next.
class DosSearch {
 public:
  explicit DosSearch(const DosPaths& paths) : paths_(paths) {}

  // kDosPathNotFound when the directory is missing, kDosFileNotFound when
  // nothing matches.
  DosResult<FoundEntry> find_first(std::string_view pattern, uint8_t attributes);
  // kDosNoMoreFiles after the last entry.
  DosResult<FoundEntry> find_next();

 private:
  const DosPaths& paths_;
  std::vector<FoundEntry> matches_;
  size_t next_ = 0;
};

}  // namespace marlin::platform
