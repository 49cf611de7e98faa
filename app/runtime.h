#pragma once
// The Runtime: every subsystem of one run, put together. It owns them in the
// order they depend on each other, hands each the few others it needs, and
// installs every folder's opcodes into the one table.
//
// run() is the entry routine's body: start-up, the main block, the end of
// the run. Whatever way the run ends (the main block returns, END,
// ESC at the QUIT prompt, a fatal error, an abort with nowhere to go, a
// start-up failure, any exception), the screen is shown a last time and the
// screen capture written and the terminal given back before run() returns,
// and only then the one-line reasons written to the standard error, so that
// they are not lost with the terminal's alternate screen. SIGINT, SIGTERM and
// SIGHUP end the run in the same order at the next key poll or read, with
// exit code 1.
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "console/console.h"
#include "console/erase_files.h"
#include "console/headless.h"
#include "console/external_program.h"
#include "console/input_command.h"
#include "console/pick_lists/pick_list_commands.h"
#include "console/row_display/row_listing.h"
#include "console/row_display/statistics.h"
#include "console/screen_opcodes.h"
#include "console/settings_command.h"
#include "console/show_commands.h"
#include "console/variable_expansion.h"
#include "core/application_image.h"
#include "core/code_pool.h"
#include "core/compiled_sequences.h"
#include "core/control_flow.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/message_control.h"
#include "core/messages.h"
#include "core/opcode_table.h"
#include "core/procedure_run.h"
#include "core/run_switches.h"
#include "core/startup.h"
#include "core/value_opcodes.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "engine/conditions/condition_engine.h"
#include "engine/conditions/expression_text_compiler.h"
#include "engine/conditions/index_estimates.h"
#include "engine/engine.h"
#include "engine/engine_reporter.h"
#include "engine/memory_split.h"
#include "engine/name_references.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "values/settings.h"
#include "values/value.h"

namespace marlin {

struct RuntimeHost {
  HostConsoleSettings console;  // headless, MARLIN_KEYS, MARLIN_SCREEN
  platform::DriveMap drives;    // MARLIN_DRIVE_X
  std::string working_directory;  // host path; the current DOS directory starts there
  // MARLIN_INTERPRET_ONLY=1: no compiled forms of statements or conditions.
  bool interpret_only = false;
};

class Runtime {
 public:
  // Opens the host devices (the terminal unless headless; the key script);
  // a malformed key script throws RunFailure.
  explicit Runtime(const RuntimeHost& host);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The whole run. `arguments`: argument 0 in DOS form, then the
  // application's arguments. Returns the exit code; never throws. One-line
  // reasons for the ways out that the screen alone would not explain go to
  // `errors`.
  int run(const DescriptorSource& source, const std::vector<std::string>& arguments, std::ostream& errors);

  // For tests and the entry routine.
  platform::DosPaths& paths() { return paths_; }
  platform::DosFiles& files() { return files_; }
  AddressSpace& memory() { return memory_; }
  Console& console() { return console_; }
  VariableStore& variables() { return variables_; }
  ValueSpace& values() { return values_; }
  ControlFlow& control() { return control_; }
  const ApplicationImage& image() const { return image_; }

 private:
  int run_application(const DescriptorSource& source, const std::vector<std::string>& arguments,
                      std::ostream& errors);
  // The exit code and the reasons of a run that did not end in order.
  // Every one of them writes out and closes the output file.
  int way_out(std::exception_ptr failure, std::ostream& errors);
  // The report part of way_out: the screen message, the reason, the code.
  int report_way_out(std::exception_ptr failure, std::ostream& errors);
  void install_opcodes_after_start_up();
  RunEndHooks end_hooks();
  // Writes out what the output file holds; run on every way out, so that
  // nothing written to it is lost.
  void close_output_file();

  // First: it outlives the terminal, so that a termination signal during
  // the run is only ever a request.
  platform::TerminationWatch termination_watch_;
  HostConsoleSettings host_console_;
  platform::DosPaths paths_;
  platform::DosFiles files_;
  platform::SystemClock clock_;
  HostConsoleDevices devices_;

  AddressSpace memory_;
  Settings settings_;
  RunSwitches switches_;
  ValueSpace values_;
  OpcodeTable table_;
  ControlOpcodes control_opcodes_;
  ValueOpcodes value_opcodes_;
  Interpreter interpreter_;
  Console console_;
  ConsoleOpcodeServices console_opcodes_;
  Messages messages_;
  ControlFlow control_;
  VariableStore variables_;
  // Given to the interpreter once every opcode is installed, unless the run
  // is to interpret only.
  CompiledSequences compiled_sequences_;
  const bool interpret_only_;
  MessageControlServices message_control_;
  CodePool pool_;
  ProcedureRun procedure_run_;
  EngineMemory engine_memory_;
  CoreEngineReporter engine_reporter_;
  Engine engine_;
  ConditionEngine conditions_;
  NameReferences name_references_;
  ExpressionTextCompiler expression_compiler_;
  ExpansionServices expansion_;
  InputCommandServices input_;
  ExternalProgramServices external_program_;
  EraseServices erase_;
  ApplicationImage image_;
  // Built once start-up has read the descriptor (its text-copy flag) and
  // opened the code file.
  std::optional<VariableOpcodes> variable_opcodes_;
  std::optional<OutputCommands> output_commands_;
  std::optional<RowListing> row_listing_;  // uses the output commands' paging
  std::optional<SettingsCommand> settings_command_;  // uses the listing's permissions
  std::optional<PickListCommands> pick_lists_;  // uses the row listing's permissions
  std::optional<Statistics> statistics_;   // reads rows as the row listing does
  // The run ended on a message that must stay readable once the terminal is
  // given back (a fatal error, an abandoned evaluation, a failure).
  bool keep_screen_ = false;
};

}  // namespace marlin
