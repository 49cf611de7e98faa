#include "console/screen_capture.h"

#include <fstream>

#include "console/console_state.h"
#include "platform/cp437.h"

namespace marlin {

std::string screen_capture_text(const AddressSpace& memory, uint16_t video_segment) {
  std::string out;
  uint32_t base = uint32_t(video_segment) * 16u;
  for (int row = 0; row < ConsoleState::kRows; ++row) {
    auto cells = memory.bytes(base + uint32_t(row) * ConsoleState::kColumns * 2, ConsoleState::kColumns * 2);
    int end = ConsoleState::kColumns;
    // Blanks at the end of the row are dropped: spaces and the empty byte 0,
    // which the screen shows as a blank.
    while (end > 0 && (cells[size_t(end - 1) * 2] == ' ' || cells[size_t(end - 1) * 2] == 0)) --end;
    for (int col = 0; col < end; ++col) out += platform::cp437_utf8(cells[size_t(col) * 2]);
    out += '\n';
  }
  return out;
}

bool write_screen_capture(const std::string& host_path, const AddressSpace& memory, uint16_t video_segment) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << screen_capture_text(memory, video_segment);
  return bool(out.flush());
}

}  // namespace marlin
