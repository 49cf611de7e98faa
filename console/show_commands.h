#pragma once
// The output commands: routing (ROUTE), a new page (PAGE), a value at a
// position in a colour (WRITE), a variable in a column (SHOW), a text block of
// the application (SCREEN) and a text file (TYPE), the last two paged.
//
// OutputCommands owns the output file, the routing and the paging state of
// the run. The end of the run, and a fatal error, call close_output_file so
// that what was written to the file is never lost.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "console/console.h"
#include "console/output_file.h"
#include "console/output_routing.h"
#include "console/paging.h"
#include "core/opcode_table.h"
#include "core/run_switches.h"

namespace marlin {

class CodePool;
class ControlFlow;
class Interpreter;
class Messages;
class ValueSpace;
class VariableStore;

struct OutputServices {
  Console& console;
  ValueSpace& values;
  ControlFlow& control;
  VariableStore& variables;
  CodePool& code_pool;
  Messages& messages;
  platform::DosFiles& files;
  const RunSwitches& switches;
  // The open code file of the code-file layout, from which long text blocks
  // are read piece by piece; without it they are read whole.
  ByteSource* code_file = nullptr;
};

// ErrorCodes of the output commands.
inline constexpr int16_t kErrorNoSuchVariable = 20;
inline constexpr int16_t kErrorRowOffScreen = 561;
inline constexpr int16_t kErrorColumnOffScreen = 562;
inline constexpr int16_t kErrorFileNotShown = 2077;

// Text blocks from this length on are read from the code file piece by piece.
inline constexpr uint32_t kStreamedBlockLength = 4500;
// File names to show are cut to this many characters.
inline constexpr size_t kShownFileNameLength = 70;

class OutputCommands {
 public:
  explicit OutputCommands(const OutputServices& services);
  OutputCommands(const OutputCommands&) = delete;
  OutputCommands& operator=(const OutputCommands&) = delete;

  Console& console() { return s_.console; }
  OutputFile& output_file() { return file_; }
  OutputRouting& routing() { return routing_; }
  Paging& paging() { return paging_; }

  // Writes out and closes the output file, Ctrl-Z and all.
  void close_output_file() { file_.close(); }

  // The services of the opcodes. Each reads its stack entries from the top
  // of the interpreter's stack (the handler empties it afterwards).
  void route_output(Interpreter& in, uint8_t flags);
  void write_value(Interpreter& in, uint8_t flags);
  void show_variable(Interpreter& in, uint8_t flags);
  void show_screen_block(Interpreter& in, uint8_t flags);
  void show_file(Interpreter& in);
  // Lists the DOS file from the logical cursor, paged; 2077 when it cannot
  // be opened.
  void show_file_named(std::string_view name);

 private:
  struct Position {
    bool valid = false;
    int row = 0;     // 0-based
    int column = 0;  // 0-based
  };
  // Validates a position given as row and column (two entries) or as one
  // list of exactly two Values; sets 561 or 562 when it is off the screen.
  Position take_position(std::span<const uint32_t> entries);
  std::string operand_text(FarPtr ref, size_t limit) const;
  int32_t operand_integer(FarPtr ref) const;
  void list_block_lines(std::span<const uint8_t> text);
  void stream_block_lines(uint32_t offset, uint32_t length);

  OutputServices s_;
  OutputFile file_;
  OutputRouting routing_;
  Paging paging_;
};

void install_output_opcodes(OpcodeTable& table, OutputCommands& commands);

}  // namespace marlin
