#pragma once
// The row listing command (ROWS): selected columns of the rows of one
// table that satisfy a condition, with a heading, in the table's order or
// sorted, row by row (mode 0) or summarised per group of equal values (any
// other mode: grouped by every listed table column, or, with the flag 0x10 in
// the mode, by named group columns), with COUNT, MINIMUM, MAXIMUM, AVERAGE and SUM per column and
// column totals; paged and routed like every listing.
//
// Inline operands: B1 the mode, B2 the number of column specs, B2 flag
// bytes, the word W, and the condition block L. Stack entries, deepest
// first: B2 column specs of two entries (the name or expression code, then
// the width), the table name, then the group names (mode flag 0x10: W of
// them) or the sort keys (mode 0: W & 15 of them).
//
// All of a listing's state lives for one command. Every way out, an abort
// or a fatal error included, closes the work cursor with its temporary
// files and ends the engine's command.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/address_space.h"
#include "console/row_display/aggregates.h"
#include "engine/catalog.h"

namespace marlin {

class Console;
class ControlFlow;
class Engine;
class Interpreter;
class OpcodeTable;
class Paging;
class Permissions;
class RowCondition;
class SelectionSorter;
class ValueSpace;
struct RunSwitches;

inline constexpr int16_t kErrorFunctionNotAllowed = 150;
inline constexpr int16_t kErrorExpressionValuesTooLong = 2047;
inline constexpr uint32_t kExpressionAreaBytes = 8000;
inline constexpr size_t kMaxColumnSpecs = 210;
inline constexpr size_t kMaxGroupColumns = 10;

// A command's table operand as resolve_table_ref takes it: a text of exactly
// "#" and a digit 1 to 3 is that cursor, anything else a table name (its
// first 8 characters).
std::vector<uint8_t> table_reference(std::string_view text);

// Prepares the condition block for the table: false when it cannot be (the
// listing ends); `condition` stays empty for a block without a condition.
using PrepareConditionHook = std::function<bool(uint16_t header, std::span<const uint8_t> data, int16_t table,
                                                std::shared_ptr<RowCondition>& condition)>;
// Runs an expression column's code on a row: its value, or nothing when the
// evaluation failed (the listing ends).
using EvaluateExpressionHook =
    std::function<std::optional<HeldValue>(FarPtr code, const TableInfo& table, FarPtr row_data, int16_t length)>;

struct RowDisplayServices {
  Console& console;
  ValueSpace& values;
  ControlFlow& control;
  Paging& paging;
  const RunSwitches& switches;
  Engine& engine;
  Permissions& permissions;
  SelectionSorter& sorter;
  PrepareConditionHook prepare_condition;
  EvaluateExpressionHook evaluate_expression;
};

// The operands of one listing as the opcode reads them.
struct RowDisplayRequest {
  uint8_t mode = 0;
  std::vector<uint8_t> flags;  // one per column spec, first column first
  uint16_t word = 0;
  uint16_t condition_header = 0;
  FarPtr condition_data;
  std::vector<uint32_t> entries;  // the statement's stack entries, deepest first
};

class RowDisplay {
 public:
  explicit RowDisplay(const RowDisplayServices& services) : s_(services) {}

  // The number of stack entries the operands ask for.
  static uint32_t entry_count(uint8_t mode, uint8_t specs, uint16_t word);
  void display_rows(const RowDisplayRequest& request);
  // What the listing reads rows with; the statistics command reads them alike.
  const RowDisplayServices& services() const { return s_; }

 private:
  RowDisplayServices s_;
};

// Opcode 212 (guarded: not while another command runs).
void install_row_display_opcodes(OpcodeTable& table, RowDisplay& display);

}  // namespace marlin
