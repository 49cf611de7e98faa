/*
 * Builds companion names from argument 0, opens and sizes those files, and reads code at absolute
 * offsets, seeking before each request so callers need not track the position.
 */
#include "core/application_image.h"

#include "platform/dos_file.h"

namespace marlin {

std::string companion_file_name(std::string_view argument0, std::string_view extension) {
  std::string name(argument0);
  size_t dot = name.rfind('.');
  size_t backslash = name.rfind('\\');
  if (dot != std::string::npos && (backslash == std::string::npos || backslash < dot))
    name.erase(dot);
  name += extension;
  return name;
}

int open_companion_file(platform::DosFiles& files, std::string_view argument0, std::string_view extension) {
  auto r = files.open(companion_file_name(argument0, extension), platform::kReadOnlyDenyNone);
  return r ? r.value : platform::kNoHandle;
}

std::optional<uint32_t> open_file_size(platform::DosFiles& files, int handle) {
  auto end = files.seek(handle, 0, platform::SeekOrigin::kEnd);
  // Rewinds before the result is tested, so a failed size query still tries to return to the
  // start.
  files.seek(handle, 0, platform::SeekOrigin::kStart);
  if (!end) return std::nullopt;
  return end.value;
}

CompanionCodeFile::~CompanionCodeFile() { files_.close(handle_); }

uint32_t CompanionCodeFile::read_at(uint32_t offset, std::span<uint8_t> out) {
  // The seek offset is signed: 0x80000000 would turn negative, so it yields 0 bytes instead.
  if (offset > 0x7FFFFFFF) return 0;
  if (!files_.seek(handle_, int32_t(offset), platform::SeekOrigin::kStart)) return 0;
  uint32_t total = 0;
  // A read may come back short before the end of the file; go on until the
  // file itself has no more.
  while (total < out.size()) {
    auto r = files_.read(handle_, out.subspan(total));
    // An error midway keeps the partial total, which CodePool rejects by comparing it with the
    // block length.
    if (!r || r.value == 0) break;
    total += r.value;
  }
  return total;
}

}  // namespace marlin
