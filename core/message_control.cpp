/*
 * Runs the MSGCTL opcode. The handler takes the mode byte from the code and hands it to
 * message_control, which flips the shared error-message switch or changes the error variable. The
 * variable store holds that variable's name while the control flow supplies its value, so giving
 * up a name means copying the value into an ordinary Variable.
 */
#include "core/message_control.h"

#include <string>

#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "core/variables.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

constexpr uint8_t kReportingOn = 0;
constexpr uint8_t kReportingOff = 1;
constexpr uint8_t kNameErrorVariable = 2;
constexpr uint8_t kErrorVariableOff = 3;

// The error variable's name as an ordinary INTEGER Variable that keeps what
// it read last.
void keep_as_variable(MessageControlServices& s, const std::string& name) {
  s.variables.assign_integer(name, s.control.error_variable_value());
}

void name_error_variable(MessageControlServices& s, FarPtr name_value) {
  // Cut before any comparison, so two long names that agree in their significant characters count
  // as the same name.
  const std::string name = display_text(s.values, name_value).substr(0, kNameSignificant);
  VariableStore& vars = s.variables;
  if (variable_names_equal(name, "#RCCODE")) return;
  if (vars.error_variable_on() && variable_names_equal(name, vars.error_variable_name())) return;

  const bool was_on = vars.error_variable_on();
  const std::string old_name = vars.error_variable_name();
  // Switched off before the lookup, with the old name already copied, so that a refusal below can
  // put it back.
  vars.error_variable_off();
  FarPtr existing = vars.variable_value(name);
  if (!existing.is_null()) {
    if (s.values.type_of(existing) != kInteger) {
      s.control.set_pending_error(kErrorVariableNotInteger);
      if (was_on) vars.set_error_variable(old_name);
      return;
    }
    vars.remove_variable(name);
  }
  if (was_on) keep_as_variable(s, old_name);
  vars.set_error_variable(name);
}

bool op_message_control(Interpreter& in, void* context) {
  auto& s = *static_cast<MessageControlServices*>(context);
  const uint8_t mode = in.fetch_u8();
  in.run_command(guard::kNone, [&] {
    // Only mode 2 takes an entry; a missing one is the stack fault of any
    // damaged statement.
    message_control(s, mode, mode == kNameErrorVariable ? in.peek_ptr(0) : FarPtr{});
  });
  return false;
}

}  // namespace

void message_control(MessageControlServices& s, uint8_t mode, FarPtr name) {
  switch (mode) {
    case kReportingOn: s.switches.error_messages = true; break;
    case kReportingOff: s.switches.error_messages = false; break;
    case kNameErrorVariable: name_error_variable(s, name); break;
    case kErrorVariableOff:
      // Without this test, a second mode 3 would assign to a name that is no longer the error
      // variable's.
      if (s.variables.error_variable_on()) {
        const std::string name_kept = s.variables.error_variable_name();
        s.variables.error_variable_off();
        keep_as_variable(s, name_kept);
      }
      break;
    default: break;
  }
  // Reached for unknown modes and after a refused name too, because name_error_variable simply
  // returns.
  s.control.release_statement_temporaries();
}

void install_message_control(OpcodeTable& table, MessageControlServices& services) {
  // The handler gets this address back as its context, so `services` must outlive the table's use
  // of it.
  table.install(Op::MSGCTL, &op_message_control, &services);
}

}  // namespace marlin
