#pragma once
// Start-up and the end of the run.
//
// start_up, in this order: the descriptor's tables (VariableStore, scratch
// arena; "Not enough memory!" when they do not fit), the message file (its
// absence is no error), the output-file buffer, the database engine's memory
// split (which fixes the code-pool size), the code pool with the code file
// and the main block in it (one prompt "Enter new file spec:" when the code
// file is missing), then the argument variables %0-0, %1-0, ... and #ARGC.
// It returns the main block's CodeAddress.
//
// Ways a run ends:
//  - end_run(code): the orderly end (the main block returned, END,
//    ESC at the QUIT prompt): the database and the output file are closed,
//    then the host is given back.
//  - terminate(code): the short end after a start-up failure or a fatal
//    error: nothing is closed in order. It unwinds (Termination) so that the
//    terminal and the screen capture are still looked after on the way out.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_image.h"
#include "core/code_pool.h"
#include "core/console_port.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/messages.h"
#include "core/variables.h"
#include "values/form_context.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {

namespace platform { class DosFiles; }

// The short end, thrown by terminate; `reason` is the line the user was shown
// (also written on standard error by the entry routine), empty when the
// message was already reported otherwise.
struct Termination : std::runtime_error {
  Termination(int exit_code, const std::string& reason)
      : std::runtime_error(reason.empty() ? "run terminated" : reason), exit_code(exit_code), reason(reason) {}
  int exit_code;
  std::string reason;
};

[[noreturn]] void terminate(int exit_code, const std::string& reason = {});

// What the orderly end closes; either may be empty (nothing to close yet).
struct RunEndHooks {
  std::function<void()> close_database;
  std::function<void()> close_output_file;
};

// Closes the database and the output file and returns the exit code for the
// host end that follows. Both closes are tried; when one fails (a fatal
// error while the catalog is written back, say) its exception is passed on
// after the other has run, so that the run does not end as a success.
int end_run(const RunEndHooks& hooks, int exit_code);

// The database engine's share of start-up: it takes its buffers and splits
// the memory left. Given the memory the split must leave free (the
// descriptor's reserve) and the main-block length, returns the code-pool
// size; too little memory is fatal error 58.
class EngineMemorySetup {
 public:
  virtual ~EngineMemorySetup() = default;
  virtual uint32_t split_memory(uint32_t reserve, uint16_t main_length) = 0;
};

// Everything start-up works with. References must outlive the run.
struct StartupServices {
  platform::DosFiles& files;
  ConsolePort& console;
  ValueSpace& values;
  VariableStore& variables;
  ControlFlow& control;
  CodePool& pool;
  Messages& messages;
  EngineMemorySetup& engine;
  // Takes the console's 128-byte output-file buffer; false when no room.
  std::function<bool()> allocate_output_buffer;
  // Asks for one line with the field editor: the prompt at column 0 of the
  // cursor's row, the cursor left at the start of the next line, Esc giving
  // the empty text. Without it a plain line reader asks.
  std::function<std::string(std::string_view prompt)> ask_line;
};

struct StartupResult {
  CodeAddress main;           // the main block's first instruction
  bool retrace_sync = false;  // argument 1 was "!"
};

// Runs start-up. `arguments` are the process arguments, argument 0 (the
// program's path in DOS form) first. The descriptor is parsed and checked
// here (RunFailure with the reason when it is damaged); the image is filled
// for the rest of the run.
StartupResult start_up(StartupServices& s, const DescriptorSource& source,
                       std::span<const std::string> arguments, ApplicationImage& image);

// The argument-typing rule: the first of INTEGER, DOUBLE, CURRENCY, DATE and
// TIME whose parser accepts the whole text cleanly gives the type and the
// payload; otherwise TEXT with the text unchanged.
struct TypedArgument {
  TypeCode type = kText;
  std::vector<uint8_t> data;  // the payload, or the characters of a TEXT
};
TypedArgument type_argument(const FormContext& forms, std::string_view text);

// A plain line reader at the logical cursor: printable keys are echoed and
// taken (up to `limit` characters), Backspace takes one back, Enter ends the
// line and Esc abandons it (the result is then empty).
std::string read_plain_line(ConsolePort& console, size_t limit);

// The user-visible texts of start-up.
inline constexpr std::string_view kTextNotEnoughMemory = "Not enough memory!";
inline constexpr std::string_view kTextCannotFindOverlay = "Cannot find overlay file : ";
inline constexpr std::string_view kTextEnterFileSpec = "Enter new file spec:";
inline constexpr std::string_view kTextCannotOpenFile = "Cannot open file : ";

}  // namespace marlin
