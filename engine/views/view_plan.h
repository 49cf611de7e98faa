#pragma once
// The join order of a view and each level's way of reading its table, chosen
// by estimated cost. All orders of the base tables are tried depth first:
//
// - the first table may be any; every later one must share a view column (a
//   link) with the tables already placed;
// - a table at depth 2 or more is read by index when one of its links is
//   indexed, else by index on the key of an = or FAILS item attached to it
//   on an indexed column of its own, else scanned; at depth 1 only the item
//   lookup or the scan;
// - rows read per execution: 0.02 x the row count, clamped to 1..100, for a
//   lookup, the row count for a scan; cost = previous cost + rows read x
//   executions (the combined rows the previous levels produce, 1 at depth 1);
// - combined rows produced = rows read x executions x a factor for every
//   item that becomes evaluable (0.02 for = and FAILS, 0.9 for <> and
//   EXISTS, 0.3 for CONTAINS, 0.5 for >=, >, <, <=, else 1.0) x 0.02 for each
//   link at depth 2 or more;
// - a partial order goes on only while it costs less than the best complete
//   one; ties keep the first order found.
//
// The search makes at most kPlanSteps extensions; past that, each level takes
// the first table that may follow, so that a plan is still found whenever
// one exists (in a connected join every placed set has a neighbour).
#include <cstdint>
#include <optional>
#include <vector>

namespace marlin {

inline constexpr uint32_t kPlanSteps = 200000;

struct PlanTable {
  double rows = 0;            // live rows as the catalog counts them
  std::vector<int> columns;   // the view columns it supplies
  std::vector<bool> indexed;  // per supplied column: its base column has an index
};

struct PlanItem {
  std::vector<int> columns;  // the view columns it references
  uint8_t opcode = 0;        // the item's comparison instruction
  // An = or FAILS item on one column whose key can be had before its level
  // reads a row: that column (else -1).
  int key_column = -1;
  // The key references no column, so it is computed once.
  bool constant_key = false;
};

enum class LevelAccessKind : uint8_t { kScan, kLinkIndex, kItemIndex };

struct LevelPlan {
  int table = 0;  // index into the plan's tables
  LevelAccessKind access = LevelAccessKind::kScan;
  int key_column = -1;           // view column of the lookup
  int item = -1;                 // kItemIndex: the item whose key is looked up
  std::vector<int> links;        // view columns compared with the combined row
  std::vector<int> new_columns;  // view columns this level supplies first
};

struct ViewPlan {
  std::vector<LevelPlan> levels;
  std::vector<int> item_level;  // per item: the level that evaluates it (-1: none)
  double cost = 0;
};

// Nothing when no order satisfies the link rule.
std::optional<ViewPlan> plan_view(const std::vector<PlanTable>& tables, const std::vector<PlanItem>& items);

// The selectivity factor of an item's comparison instruction.
double item_factor(uint8_t opcode);

}  // namespace marlin
