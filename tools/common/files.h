#pragma once
// Whole-file reads for the command-line tools (writes: safe_output.h), and
// the companion naming rule shared with the runtime: the extension replaces
// everything from the last '.' of the last path component, else it is
// appended.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marlin::tools {

// What a tool reads whole at most, unless the caller states its own bound:
// far beyond any source, code file, descriptor or message file, and small
// enough that /dev/zero or a runaway pipe is refused instead of eating memory.
inline constexpr uint64_t kMaxInputBytes = uint64_t(64) << 20;

// The whole file, at most `limit` bytes; nothing when it cannot be read or
// is longer, with why in `why` when given ("it is longer than 64 MiB").
std::optional<std::vector<uint8_t>> read_file(const std::string& path, uint64_t limit = kMaxInputBytes,
                                              std::string* why = nullptr);
// The same as text.
std::optional<std::string> read_text_file(const std::string& path, uint64_t limit, std::string* why = nullptr);
std::string with_extension(const std::string& path, const std::string& extension);

}  // namespace marlin::tools
