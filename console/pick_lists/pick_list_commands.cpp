/*
 * Connects the MENU and CHOOSE opcodes to their commands and holds the operand helpers both use.
 * Each handler fetches its flag byte and passes it to the PickListCommands object that was
 * installed as its context. The table keeps a pointer to that object, which must therefore outlive
 * it.
 */
#include "console/pick_lists/pick_list_commands.h"

#include <vector>

#include "console/screen_opcodes.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/variables.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin {

namespace {

PickListCommands& commands(void* context) { return *static_cast<PickListCommands*>(context); }

bool op_menu(Interpreter& in, void* context) {
  // Fetched outside run_command, so the code position moves past the byte whether or not the
  // command is carried out.
  const uint8_t flags = in.fetch_u8();
  in.run_command(guard::kNone, [&] { commands(context).menu_command(in, flags); });
  return false;
}

bool op_choose(Interpreter& in, void* context) {
  const uint8_t flags = in.fetch_u8();
  in.run_command(guard::kNotWhileCommand, [&] { commands(context).choose_command(in, flags); });
  return false;
}

}  // namespace

// Row 1 becomes 0 and row 25 becomes 24. A value that gives no integer sets the same error, and
// `row` is then left unchanged.
bool PickListCommands::take_row(uint32_t entry, int& row) {
  const std::optional<int32_t> given = operand_integer(s_.values, FarPtr::unpack(entry));
  if (!given || *given < 1 || *given > ConsoleState::kRows) {
    s_.control.set_pending_error(kRowOutsideScreen);
    return false;
  }
  row = int(*given) - 1;
  return true;
}

std::string PickListCommands::entry_text(uint32_t entry, size_t limit) const {
  const FarPtr ref = FarPtr::unpack(entry);
  std::string text = val_is_text(s_.values.type_of(ref)) ? s_.values.text_string(ref) : display_text(s_.values, ref);
  if (text.size() > limit) text.resize(limit);
  return text;
}

void PickListCommands::store_text(const std::string& variable, std::string_view text) {
  s_.variables.set_variable(0, variable, kText,
                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void install_pick_list_opcodes(OpcodeTable& table, PickListCommands& commands) {
  table.install(Op::MENU, op_menu, &commands);
  table.install(Op::CHOOSE, op_choose, &commands);
}

}  // namespace marlin
