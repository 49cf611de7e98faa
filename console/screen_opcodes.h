#pragma once
// The instructions the console serves itself: 150 sound the bell, 180 wait
// for a key and discard it, 210 clear all or part of the screen.
#include "console/console.h"
#include "core/opcode_table.h"
#include "values/value.h"

namespace marlin {

// What the handlers work on; must outlive the table's use.
struct ConsoleOpcodeServices {
  Console& console;
  const ValueSpace& values;
};

void install_console_opcodes(OpcodeTable& table, ConsoleOpcodeServices& services);

// The pending ErrorCode for a screen row outside 1..25.
inline constexpr int16_t kRowOutsideScreen = 561;

}  // namespace marlin
