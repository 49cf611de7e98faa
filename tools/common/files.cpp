#include "tools/common/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace marlin::tools {

std::optional<std::string> read_text_file(const std::string& path, uint64_t limit, std::string* why) {
  auto say = [&](std::string text) {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return say(std::strerror(errno));
  std::string text;
  char piece[1 << 16];
  // Read in pieces, so that an input without end is refused at the bound.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    if (text.size() + uint64_t(in.gcount()) > limit)
      return say("it is longer than " + std::to_string(limit >> 20) + " MiB");
    text.append(piece, size_t(in.gcount()));
  }
  if (in.bad()) return say("it cannot be read to its end");
  return text;
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path, uint64_t limit, std::string* why) {
  auto text = read_text_file(path, limit, why);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

std::string with_extension(const std::string& path, const std::string& extension) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || slash < dot))
    return path.substr(0, dot) + extension;
  return path + extension;
}

}  // namespace marlin::tools
