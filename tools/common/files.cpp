/*
 * Reads whole files into memory as raw bytes, and derives companion file names from the path text
 * alone, without looking at the disk.
 */
#include "tools/common/files.h"

#include <fstream>
#include <iterator>

namespace marlin::tools {

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string with_extension(const std::string& path, const std::string& extension) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("/\\");
  // In "a.b/c" the last dot comes before the slash, so the extension is appended.
  if (dot != std::string::npos && (slash == std::string::npos || slash < dot))
    return path.substr(0, dot) + extension;
  return path + extension;
}

}  // namespace marlin::tools
