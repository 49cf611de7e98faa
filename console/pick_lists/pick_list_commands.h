#pragma once
// The two pick-list commands: 153 shows a menu of the application (a menu
// block, or a menu file on disk) and 237 a list the system builds of the
// databases in the current directory, or of the open database's tables,
// views, forms, reports or a table's columns. Both store the user's choice
// in a variable.
//
// Opcode 153, inline flag byte B. Stack entries, most recent first: [row,
// with bit 1], [section name, with bit 0], the menu name, the variable name.
// With bit 0 the menu is that block of the section (fatal error 4 when it is
// not there); without, the section of that name, or when there is none the
// DOS file of that name (fatal error 4 when it cannot be opened). Style 0
// stores an INTEGER (the item's number, 0 for Esc, -1 for F10), any other
// style a TEXT (the item, "ESC", "HELP").
//
// Opcode 237, inline flag byte B: low four bits non-zero, a row entry is
// present; B / 16 picks the list (1 databases, 2 tables, 3 views, 4 forms,
// 5 reports, 6 columns of a table). Stack entries, most recent first:
// [row], [table name, for list 6], the variable name. The variable receives
// the picked name, "ESC" or "HELP"; an empty list says so and leaves it.
//
// Rows count from 1 to 25; another row sets ErrorCode 561 and nothing is
// shown. The lists leave out the system tables and every table the user may
// not read, and their permission checks leave no ErrorCode behind.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/pick_lists/menu_sources.h"
#include "console/pick_lists/run_menu.h"
#include "core/opcode_table.h"

namespace marlin {

class CodePool;
class ControlFlow;
class Engine;
class Interpreter;
class Permissions;
class ValueSpace;
class VariableStore;
struct TableInfo;

namespace platform {
class DosPaths;
}

struct PickListServices {
  Console& console;
  ValueSpace& values;
  VariableStore& variables;
  ControlFlow& control;
  CodePool& code_pool;
  const platform::DosPaths& paths;
  Engine& engine;
  const Permissions& permissions;
};

// The lists of CHOOSE (B / 16).
enum class ChoiceList : int { kDatabases = 1, kTables, kViews, kForms, kReports, kColumns };

inline constexpr size_t kMenuFileNameLength = 13;

class PickListCommands {
 public:
  explicit PickListCommands(const PickListServices& services) : s_(services) {}

  void menu_command(Interpreter& in, uint8_t flags);
  void choose_command(Interpreter& in, uint8_t flags);

  // The list of CHOOSE as it is built (at most 300 names, each once);
  // `table` names the table of the column list.
  MenuList choice_list(ChoiceList kind, const std::string& table);

 private:
  // The row entry counted from 1, as a 0-based row; false with ErrorCode
  // 561 when it is off the screen.
  bool take_row(uint32_t entry, int& row);
  std::string entry_text(uint32_t entry, size_t limit) const;
  void store_text(const std::string& variable, std::string_view text);
  // The menu of the MENU command: the block (of the section, when one is named),
  // else the file of that name.
  ParsedMenu load_menu(uint32_t name_entry, const uint32_t* section_entry);
  ParsedMenu read_menu_file(const std::string& name);
  MenuList database_names();
  MenuList table_names(bool views);
  MenuList row_names(std::string_view system_table);
  MenuList column_names(const std::string& table);
  bool may_read(const TableInfo& table) const;

  PickListServices s_;
};

void install_pick_list_opcodes(OpcodeTable& table, PickListCommands& commands);

}  // namespace marlin
