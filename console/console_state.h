#pragma once
// The one record of console state for the run. All fields are 16-bit words as
// the application's runtime has always kept them; the output switches hold
// any non-zero value for "on" (the screen-only bracket uses 2 for the screen).
#include <cstdint>

#include "base/address_space.h"

namespace marlin {

struct RoutingSlot {
  uint16_t to_screen = 0;
  uint16_t to_printer = 0;
  uint16_t to_file = 0;
};

struct ColourSlot {
  uint16_t attribute = 0;
  uint16_t foreground = 0;
  uint16_t background = 0;
  uint16_t active = 0;  // 1 while a temporary colour is in force
};

struct ConsoleState {
  static constexpr uint16_t kLastRow = 24;
  static constexpr uint16_t kLastColumn = 79;
  static constexpr uint16_t kRows = 25;
  static constexpr uint16_t kColumns = 80;
  static constexpr uint16_t kOutputBufferSize = 128;

  // The logical cursor: where the next character is stored.
  uint16_t cursor_row = 0;
  uint16_t cursor_column = 0;
  // The hardware (blinking) cursor; it follows the logical one only on
  // set_cursor and new_line.
  uint16_t hardware_row = 0;
  uint16_t hardware_column = 0;

  uint16_t attribute = 7;  // background * 16 + foreground
  uint16_t foreground = 7;
  uint16_t background = 0;
  uint16_t video_segment = AddressSpace::kColourVideoSegment;
  uint16_t last_row = kLastRow;
  uint16_t last_column = kLastColumn;
  uint16_t retrace_sync = 0;

  uint16_t to_screen = 1;
  uint16_t to_printer = 0;
  uint16_t to_file = 0;

  int16_t output_file = -1;  // DOS handle of the output file, -1 when none
  FarPtr output_buffer{};    // 128 bytes in emulated memory, null until allocated
  uint16_t buffer_fill = 0;  // 0..127 between calls

  uint16_t break_pending = 0;

  RoutingSlot routing_save{};
  ColourSlot colour_save{};
};

}  // namespace marlin
