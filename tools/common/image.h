#pragma once
// An application image as the tools handle it: the descriptor (core's
// record, with its directory in file order) and the code its offsets address.
#include <cstdint>
#include <span>
#include <vector>

#include "core/descriptor.h"

namespace marlin::tools {

struct Image {
  Descriptor descriptor;
  std::vector<uint8_t> code;
};

// The descriptor record and code file read back and checked against each
// other (RunFailure with a one-line reason when either is damaged).
Image read_image(std::span<const uint8_t> descriptor_record, std::span<const uint8_t> code);

// The image bound into an executable by --bind; nothing when the file has no
// bound image (RunFailure when it has a damaged one).
std::optional<Image> read_bound_image(std::span<const uint8_t> executable);

}  // namespace marlin::tools
