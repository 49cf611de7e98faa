#pragma once
// The descriptor record (header fields, 64 chain heads, 22-byte directory
// entries up to and including the end entry) to and from an Image.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/image.h"

namespace marlin::tools {

// A descriptor or code file that cannot be read as an image.
struct DamagedImage : std::runtime_error {
  explicit DamagedImage(const std::string& reason) : std::runtime_error(reason) {}
};

std::vector<uint8_t> descriptor_bytes(const Image& image);

// Reads the descriptor and checks it against the code file: every entry's
// name terminated, chain
// links inside the directory, blocks inside the code file. The image's code
// is the code file's bytes. Throws DamagedImage with a one-line reason.
Image read_image(std::span<const uint8_t> descriptor, std::span<const uint8_t> code);

}  // namespace marlin::tools
