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

std::optional<std::vector<uint8_t>> read_file(const std::string& path);
std::string with_extension(const std::string& path, const std::string& extension);

}  // namespace marlin::tools
