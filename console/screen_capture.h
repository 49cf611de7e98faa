#pragma once
// Screen capture (MARLIN_SCREEN=FILE): the 25 rows of the screen in UTF-8,
// one line each, trailing blanks removed, each line ended by a line feed.
#include <cstdint>
#include <string>

#include "base/address_space.h"

namespace marlin {

// The capture text of the screen at video_segment:0.
std::string screen_capture_text(const AddressSpace& memory, uint16_t video_segment);
// Writes the capture to a host file; false when it cannot be written.
bool write_screen_capture(const std::string& host_path, const AddressSpace& memory,
                          uint16_t video_segment);

}  // namespace marlin
