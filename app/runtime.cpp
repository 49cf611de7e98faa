/*
 * Builds the subsystems of one run, connects them, and drives the run from start-up to exit code.
 * The constructor installs the opcodes that need nothing from the descriptor, and the rest follow
 * once start_up has filled image_. run_application interprets the main block, then sends a normal
 * end through end_run and every other end through way_out. run wraps this: it finishes the
 * console, gives back the terminal, finishes the printer and only then writes out the reasons
 * collected on the way.
 */
#include "app/runtime.h"

#include <sstream>

#include "base/errors.h"
#include "base/reason_text.h"
#include "console/field_editor.h"
#include "engine/views/view_selection.h"

namespace marlin {

// Members are initialised in the order the class declares them, whatever the order written here.
// Many take references to, or call into, earlier ones: console_ asks devices_ for its display and
// conditions_ asks engine_ for its catalog. Moving a declaration in the class can therefore hand
// out an object that does not exist yet.
Runtime::Runtime(const RuntimeHost& host)
    : host_console_(host.console),
      paths_(host.drives, host.working_directory),
      files_(paths_),
      devices_(host_console_),
      values_(memory_, settings_, clock_),
      control_opcodes_(values_),
      value_opcodes_(values_),
      interpreter_(memory_, table_),
      console_(ConsoleDevices{memory_, devices_.display(), devices_.keyboard(), devices_.printer(), files_, clock_}),
      console_opcodes_{console_, values_},
      messages_(console_, switches_, settings_),
      control_(interpreter_, values_.arena(), console_, switches_, messages_),
      variables_(memory_, values_, control_, clock_),
      compiled_sequences_(interpreter_, control_, variables_, values_),
      interpret_only_(host.interpret_only),
      message_control_{values_, variables_, control_, switches_},
      pool_(memory_, control_),
      procedure_run_(variables_, pool_, values_, control_),
      engine_memory_(memory_),
      engine_reporter_(control_, messages_, console_),
      engine_(memory_, files_, paths_, settings_, engine_reporter_),
      conditions_(interpreter_, control_, values_, variables_, engine_.database().catalog(), engine_reporter_),
      name_references_(values_, variables_, control_, engine_reporter_, engine_.database().catalog(),
                       conditions_.context()),
      expression_compiler_(values_, control_),
      expansion_{values_, variables_},
      input_{console_, values_, variables_, control_},
      external_program_{console_, values_, control_, {}, {}},
      erase_{console_, values_, control_, messages_, switches_, files_, paths_, engine_.database()} {
  // messages_ and control_ need each other. control_ receives messages_ when it is built, so the
  // link back can only be made once both exist.
  messages_.attach(control_);
  conditions_.set_selections(&engine_.selections(), &engine_.database().arena());
  conditions_.set_estimate_reader(row_file_estimates(engine_.database()));
  conditions_.set_too_many_in_values_warning([this] { messages_.warn_too_many_in_values(); });
  install_views(engine_.selections(), engine_.database(), conditions_);
  // Without a terminal the two hooks stay empty, as they were initialised.
  if (platform::Terminal* terminal = devices_.terminal()) {
    external_program_.hand_over_terminal = [terminal] { terminal->suspend(); };
    external_program_.take_back_terminal = [terminal] { terminal->resume(); };
  }
  install_control_opcodes(table_, control_opcodes_);
  install_value_opcodes(table_, value_opcodes_);
  install_console_opcodes(table_, console_opcodes_);
  install_procedure_run(table_, procedure_run_);
  install_expansion_opcodes(table_, expansion_);
  install_input_command(table_, input_);
  install_external_program(table_, external_program_);
  install_erase_command(table_, erase_);
  install_engine_opcodes(table_, engine_);
  install_read_only_probe(interpreter_, engine_);
  install_in_list_opcodes(table_, conditions_);
  install_name_reference_opcodes(table_, name_references_);
  install_message_control(table_, message_control_);
  // One half of interpret-only mode. The other half is in install_opcodes_after_start_up, which
  // then leaves compiled_sequences_ unattached.
  if (interpret_only_) conditions_.set_host_conditions(false);
  // The hook takes a plain function and an untyped pointer, so the lambda captures nothing and
  // gets console_ as its argument. The pointer is valid only as long as this Runtime.
  platform::set_dying_write(
      [](void* console) { static_cast<const Console*>(console)->write_out_output_file_when_dying(); }, &console_);
}

// Runs before any member is destroyed, so the hook is withdrawn while console_ still exists and
// cannot be called with a dangling pointer.
Runtime::~Runtime() { platform::set_dying_write(nullptr, nullptr); }

// Needs image_ filled by start_up, for the text-copy flag and the code file. The order of the
// emplace calls matters: row_listing_ takes paging from output_commands_, the settings command and
// pick lists take permissions from row_listing_, and statistics_ takes its display services.
// Emplacing one earlier would dereference an empty optional.
void Runtime::install_opcodes_after_start_up() {
  engine_.attach_memory(engine_memory_);
  variable_opcodes_.emplace(variables_, values_, control_, image_.descriptor.text_copy != 0);
  variable_opcodes_->set_expression_compiler(&expression_compiler_);
  name_references_.set_text_copy(image_.descriptor.text_copy != 0);
  install_variable_opcodes(table_, *variable_opcodes_);
  output_commands_.emplace(OutputServices{console_, values_, control_, variables_, pool_, messages_, files_,
                                          switches_, image_.code_file.get()});
  install_output_opcodes(table_, *output_commands_);

  // An empty result ends the run before the main block starts. The exception is caught in
  // run_application and comes out as a reason and exit code 1.
  const std::optional<PasswordKey> key = password_key_of_environment();
  if (!key)
    throw RunFailure("MARLIN_PASSWORD_KEY is not eight 16-bit hexadecimal words separated by commas");
  row_listing_.emplace(RowListingParts{console_, values_, control_, output_commands_->paging(), switches_, engine_,
                                       &conditions_, *key});
  row_listing_->install(table_);
  settings_command_.emplace(SettingsCommandServices{console_, values_, control_, switches_, engine_.database(),
                                                    row_listing_->permissions()});
  install_settings_command(table_, *settings_command_);
  pick_lists_.emplace(PickListServices{console_, values_, variables_, control_, pool_, paths_, engine_,
                                       row_listing_->permissions()});
  install_pick_list_opcodes(table_, *pick_lists_);
  statistics_.emplace(StatisticsServices{row_listing_->display().services(), switches_, variables_});
  install_statistics_opcodes(table_, *statistics_);
  if (!interpret_only_) compiled_sequences_.attach();
}

void Runtime::close_output_file() {
  // Empty when the run failed before output_commands_ was built, and then there is nothing to
  // close. One run can come here twice: through the hook of end_run, and again through way_out if
  // end_run throws.
  if (output_commands_) output_commands_->close_output_file();
}

// The hooks hold this Runtime by pointer and must not outlive it. They are for the orderly end
// only.
RunEndHooks Runtime::end_hooks() {
  RunEndHooks hooks;
  hooks.close_database = [this] { engine_.database().close_database(); };
  hooks.close_output_file = [this] { close_output_file(); };
  return hooks;
}

int Runtime::way_out(std::exception_ptr failure, std::ostream& errors) {
  // The report comes first, so the exit code is settled before the file is closed, and a failure
  // while closing cannot change it.
  int code = report_way_out(failure, errors);
  // Whatever ended the run, the database is not closed in order; but what
  // the application wrote to its output file is written out and closed (its
  // Ctrl-Z included), as the host would on any exit: a report written before
  // a fatal error, an abort, a closed terminal or a used-up key script is
  // never lost.
  try {
    close_output_file();
  } catch (...) {
  }
  return code;
}

int Runtime::report_way_out(std::exception_ptr failure, std::ostream& errors) {
  // Keeping the screen is the default for a failed run. The handlers for ends that leave nothing
  // worth reading there set it back to false.
  keep_screen_ = true;
  try {
    // Rethrowing lets the handlers sort the failure by type. They are tried in order, so the
    // specific types have to stay ahead of std::exception.
    std::rethrow_exception(failure);
  } catch (const FatalError& e) {
    // The fatal message goes to the screen; the orderly close is not run.
    try {
      // The report can itself throw. That is swallowed so that the line for errors and the exit
      // code still follow.
      control_.report_fatal_error(e.number);
    } catch (...) {
    }
    errors << "marlin: fatal error " << e.number << "\n";
    return 1;
  } catch (const AbortEvaluation& e) {
    // The ErrorCode the report shows: the abort's own, else the one pending.
    int code = e.pending != 0 ? e.pending : control_.pending_error();
    // Neither the abort nor control_ holds a number, so the general one for an abandoned
    // evaluation is shown instead of 0.
    if (code == 0) code = kErrorEvaluationAborted;
    try {
      messages_.reset_suppress_once();
      control_.report_unrecovered_abort(e);
    } catch (...) {
    }
    errors << "marlin: an evaluation was abandoned with nothing to return to (ErrorCode " << code << ")\n";
    return 1;
  } catch (const Termination& t) {
    keep_screen_ = false;  // a start-up end: its reason says it all
    if (!t.reason.empty()) errors << "marlin: " << t.reason << "\n";
    return t.exit_code;
  } catch (const EndOfRun& e) {
    // Only an end requested while the run was already ending gets here.
    keep_screen_ = false;
    return e.exit_code;
  } catch (const platform::TerminationRequested& e) {
    // Asked to end from outside, or the terminal went away: nothing on the
    // screen is news to the user.
    keep_screen_ = false;
    errors << "marlin: " << e.what() << "\n";
    return 1;
  } catch (const platform::TerminalClosed& e) {
    keep_screen_ = false;
    errors << "marlin: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    errors << "marlin: " << e.what() << "\n";
    return 1;
  } catch (...) {
    errors << "marlin: the run ended for an unknown reason\n";
    return 1;
  }
}

int Runtime::run_application(const DescriptorSource& source, const std::vector<std::string>& arguments,
                             std::ostream& errors) {
  // Stays 0 when the main block simply returns. An EndOfRun replaces it with its own code.
  int orderly_code = 0;
  try {
    StartupServices services{files_,
                             console_,
                             values_,
                             variables_,
                             control_,
                             pool_,
                             messages_,
                             engine_memory_,
                             [this] { return console_.allocate_output_buffer(); },
                             [this](std::string_view prompt) { return read_field_line(console_, settings_, prompt); }};
    // Has to come before the opcode installation below, which reads the image_ filled here.
    StartupResult started = start_up(services, source, arguments, image_);
    console_.state().retrace_sync = started.retrace_sync ? 1 : 0;
    install_opcodes_after_start_up();
    interpreter_.interpret(started.main);
  } catch (const EndOfRun& e) {
    // A requested end is no failure, so control falls through to the same end_run as a main block
    // that returned.
    orderly_code = e.exit_code;
  } catch (...) {
    return way_out(std::current_exception(), errors);
  }
  // The orderly end: a close that fails with a fatal error ends the run as
  // that fatal error, never as a success.
  try {
    // In a try of its own, outside the one above, so that an EndOfRun thrown while closing goes to
    // way_out and does not start the orderly end a second time.
    return end_run(end_hooks(), orderly_code);
  } catch (...) {
    return way_out(std::current_exception(), errors);
  }
}

int Runtime::run(const DescriptorSource& source, const std::vector<std::string>& arguments, std::ostream& errors) {
  int code = 1;
  // Held until the terminal is given back: written while the alternate
  // screen is up, they would vanish with it.
  std::ostringstream reasons;
  try {
    // run_application handles the failures of the run itself. The catch below covers what escapes
    // from that handling, so the terminal is still given back.
    code = run_application(source, arguments, reasons);
  } catch (...) {
    code = 1;
  }
  std::string capture_problem = finish_console(console_, host_console_);
  // The console is finished first, while the terminal is still held. Either the way the run ended
  // or the user's setting is enough to keep the last screen.
  devices_.give_back_terminal(keep_screen_ || host_console_.keep_screen);
  std::string printer_problem = devices_.finish_printer();
  // The run went on without them; the user still learns why they are missing.
  if (!printer_problem.empty()) reasons << "marlin: " << printer_problem << "\n";
  // A run that failed during start-up has no output_commands_, so the optional is tested before
  // its file is asked for a problem.
  if (output_commands_ && !output_commands_->output_file().problem().empty())
    reasons << "marlin: " << output_commands_->output_file().problem() << "\n";
  if (!capture_problem.empty()) reasons << "marlin: " << capture_problem << "\n";
  if (messages_.shown_by_number()) {
    // Cuts the directory off: C:\APP\X.MSG gives X.MSG. Without a backslash, npos + 1 wraps to 0
    // and the whole name is kept.
    const std::string& name = image_.message_file_name;
    reasons << "marlin: no message file " << name.substr(name.find_last_of('\\') + 1)
            << ": messages were shown by number\n";
  }
  // Escaped line by line, so the line breaks between the reasons survive.
  errors << escape_control_bytes_by_line(reasons.str());
  return code;
}

}  // namespace marlin
