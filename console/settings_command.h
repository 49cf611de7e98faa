#pragma once
// Opcode 141 (SET): one option of the run changed by a coded option byte B
// and up to three stack entries.
//
//   B div 32          class: 1 characters, 2 on/off switches, 3 formats and
//                     the password, 4 numbers and texts; others do nothing
//   (B div 2) mod 16  item within the class; unknown items do nothing
//   B mod 2           the variant v, whose meaning depends on the class
//
// Operands are taken most recent first: operand 1 is the top entry. A text
// operand is the operand's display text (a null gives the null text); an
// integer operand is converted as a store would convert it.
//
// A refusal sets its ErrorCode and changes nothing. Otherwise the pending
// ErrorCode is cleared at the end, so the 93 or 186 that the stored-settings
// check leaves (no database, not the owner) and an error of the password are
// not reported.
//
// Settings kept in the database are changed for the run in every case; they
// are marked for saving only when the user may change the stored settings,
// and otherwise last until the next open. An item that changes the database's
// settings saves the marked ones at once when `save_settings_immediately` is
// on, else they are written when the database is closed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/address_space.h"
#include "engine/stored_settings.h"

namespace marlin {

class Console;
class ControlFlow;
class Database;
class OpcodeTable;
class Permissions;
class ValueSpace;
struct RunSwitches;

inline constexpr int16_t kErrorDelimiterIsDecimal = 398;
inline constexpr int16_t kErrorPageLength = 747;
inline constexpr int16_t kErrorLineWidth = 207;
inline constexpr int16_t kErrorTolerance = 732;

inline constexpr std::string_view kTextMultiUserNextOpen = "This flag takes effect the next time a database is opened.";

struct SettingsCommandServices {
  Console& console;
  ValueSpace& values;
  ControlFlow& control;
  RunSwitches& switches;
  Database& database;
  Permissions& permissions;
};

class SettingsCommand {
 public:
  explicit SettingsCommand(const SettingsCommandServices& services) : s_(services) {}

  // How many stack entries the option byte takes.
  static uint32_t operand_count(uint8_t option);
  // The whole service; `entries` are the operand_count(option) top entries,
  // deepest first. Ends the command as every command does.
  void set_option(uint8_t option, std::span<const uint32_t> entries);

 private:
  struct Outcome {
    bool refused = false;
    bool changed = false;  // the database's settings changed: save them
  };

  void set_character(int item, bool v, Outcome& o);
  void set_switch(int item, bool on, Outcome& o);
  void set_format(int item, bool v, Outcome& o);
  void set_number(int item, Outcome& o);
  void set_currency(bool symbol_after, Outcome& o);
  void set_tolerance(Outcome& o);

  void refuse(Outcome& o, int16_t code);
  // Marks stored items changed here when the user may change them.
  void mark_stored(std::initializer_list<StoredItem> items);

  FarPtr operand(size_t k) const { return FarPtr::unpack(entries_[entries_.size() - k]); }
  std::string operand_text(size_t k, size_t limit) const;

  SettingsCommandServices s_;
  std::span<const uint32_t> entries_;
};

void install_settings_command(OpcodeTable& table, SettingsCommand& command);

}  // namespace marlin
