#pragma once
// Opcode 200: running a DOS command or another program through the command
// interpreter, and going on when it ends.
//
// The command line is made of the display texts of the operands, each
// followed by a blank, and holds at most 127 characters (a DOS command
// tail): what does not fit is cut, so the line ends in a blank unless it was
// cut. It reaches the command interpreter unchanged, as one argument.
//
// The screen, the cursor and the output file are left as they are; the
// terminal is handed to the child in its normal mode and taken back after.
// What the child writes appears on the terminal's normal screen while it
// runs; the run's own 25 x 80 screen is drawn again, unchanged, when the
// terminal is taken back (it cannot receive the child's output).
// The child's exit status, and a failure to start it, are not reported.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "console/console.h"
#include "core/opcode_table.h"

namespace marlin {

class ControlFlow;
class ValueSpace;

inline constexpr size_t kCommandLineLength = 127;

// The command line from the stack entries, deepest (pushed first) first; a
// list entry contributes each of its Values in turn.
std::string assemble_command_line(const ValueSpace& values, std::span<const uint32_t> entries);

// Runs the line through the command interpreter named by COMSPEC (or its
// stand-in) and waits for it.
using CommandRunner = std::function<void(const std::string& command_line)>;
// The runner of the host: COMSPEC from the environment, then the child.
void run_through_command_interpreter(const std::string& command_line);

struct ExternalProgramServices {
  Console& console;
  const ValueSpace& values;
  ControlFlow& control;
  // Hand the terminal to the child in its normal mode, and take it back
  // (the screen is drawn again). Either may be empty (no terminal).
  std::function<void()> hand_over_terminal;
  std::function<void()> take_back_terminal;
  CommandRunner run = run_through_command_interpreter;
};

// The whole service of EXEC with its operand byte (the number of
// stack entries that make up the command line).
void run_program(Interpreter& in, ExternalProgramServices& services, uint8_t entries);

void install_external_program(OpcodeTable& table, ExternalProgramServices& services);

}  // namespace marlin
