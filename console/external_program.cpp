#include "console/external_program.h"

#include <algorithm>

#include "console/variable_expansion.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

std::string assemble_command_line(const ValueSpace& values, std::span<const uint32_t> entries) {
  std::string line;
  for (FarPtr ref : listed_values(values, entries)) {
    if (line.size() >= kCommandLineLength) break;
    std::string text = display_text(values, ref);  // a null gives the null text
    line.append(text, 0, kCommandLineLength - line.size());
    if (line.size() < kCommandLineLength) line.push_back(' ');
  }
  return line;
}

void run_through_command_interpreter(const std::string& command_line) {
  platform::run_command_interpreter(platform::environment_variable("COMSPEC"), command_line);
}

void run_program(Interpreter& in, ExternalProgramServices& s, uint8_t entries) {
  const std::string line = assemble_command_line(s.values, in.top_entries(entries));
  // The terminal shows the screen as it stands before the child takes it.
  s.console.present();
  // The child sees every file as this run has written it so far.
  s.console.files().flush_all();
  if (s.hand_over_terminal) s.hand_over_terminal();
  try {
    s.run(line);
  } catch (...) {
    if (s.take_back_terminal) s.take_back_terminal();
    throw;
  }
  if (s.take_back_terminal) s.take_back_terminal();
  s.control.release_statement_temporaries();
}

namespace {

bool op_run_program(Interpreter& in, void* context) {
  uint8_t entries = in.fetch_u8();
  in.run_command(guard::kNone, [&] { run_program(in, *static_cast<ExternalProgramServices*>(context), entries); });
  return false;
}

}  // namespace

void install_external_program(OpcodeTable& table, ExternalProgramServices& services) {
  table.install(Op::EXEC, op_run_program, &services);
}

}  // namespace marlin
