/*
 * Both readers end in the same parse and check, so a bound image passes the same tests as separate
 * files; the code is copied and can outlive the input.
 */
#include "tools/common/image.h"

namespace marlin::tools {

Image read_image(std::span<const uint8_t> descriptor_record, std::span<const uint8_t> code) {
  Image image;
  image.descriptor = parse_descriptor(descriptor_record);
  check_descriptor_code(image.descriptor, code.size());
  image.code.assign(code.begin(), code.end());
  return image;
}

std::optional<Image> read_bound_image(std::span<const uint8_t> executable) {
  // last() requires at least this many bytes, so a shorter file counts as having no bound image.
  if (executable.size() < kBoundTrailerBytes) return std::nullopt;
  auto layout = read_bound_trailer(executable.last(kBoundTrailerBytes), executable.size());
  if (!layout) return std::nullopt;
  return read_image(executable.subspan(layout->descriptor_offset, layout->descriptor_length),
                    executable.subspan(layout->blocks_offset, layout->blocks_length));
}

}  // namespace marlin::tools
