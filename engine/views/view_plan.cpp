/*
 * Searches the join orders of a view's tables depth first for the cheapest one and records how
 * each level reads its table. plan_view hands its lists to a Planner, whose run starts extend with
 * nothing placed; extend gets each candidate level from level_for, adds its estimated cost and
 * calls itself for the next depth. The placed tables, supplied columns and item levels are shared
 * by the whole recursion, so each step undoes its own marks before another table is tried.
 */
#include "engine/views/view_plan.h"

#include <algorithm>

#include "engine/conditions/condition_code.h"

namespace marlin {

namespace {

constexpr double kLookupShare = 0.02;
constexpr double kLinkFactor = 0.02;

bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

class Planner {
 public:
  Planner(const std::vector<PlanTable>& tables, const std::vector<PlanItem>& items) : tables_(tables), items_(items) {}

  std::optional<ViewPlan> run() {
    std::vector<bool> placed(tables_.size(), false);
    std::vector<bool> supplied(max_column() + 1, false);
    std::vector<int> item_level(items_.size(), -1);
    ViewPlan partial;
    extend(partial, placed, supplied, item_level, 0.0, 1.0);
    return best_;
  }

 private:
  // Items are counted as well as tables, because level_for indexes supplied by the columns of
  // both. With no columns the result is -1 and run makes an empty vector.
  int max_column() const {
    int m = -1;
    for (const PlanTable& t : tables_)
      for (int c : t.columns) m = std::max(m, c);
    for (const PlanItem& i : items_)
      for (int c : i.columns) m = std::max(m, c);
    return m;
  }

  // The level that reads table t at the given depth, with the items it makes
  // evaluable.
  LevelPlan level_for(size_t t, size_t depth, const std::vector<bool>& supplied, const std::vector<int>& item_level,
                      std::vector<int>& new_items) const {
    const PlanTable& table = tables_[t];
    LevelPlan level;
    level.table = int(t);
    int indexed_link = -1;
    for (size_t k = 0; k < table.columns.size(); ++k) {
      const int c = table.columns[k];
      if (supplied[size_t(c)]) {
        level.links.push_back(c);
        // The first indexed link in the table's column order becomes the key; later ones are only
        // compared.
        if (indexed_link < 0 && table.indexed[k]) indexed_link = c;
      } else {
        level.new_columns.push_back(c);
      }
    }
    auto now_supplied = [&](int c) { return supplied[size_t(c)] || has(level.new_columns, c); };
    for (size_t i = 0; i < items_.size(); ++i) {
      if (item_level[i] >= 0) continue;
      if (std::all_of(items_[i].columns.begin(), items_[i].columns.end(), now_supplied)) new_items.push_back(int(i));
    }
    // A link lookup wins over an item lookup. new_items is filled before this return because
    // extend needs it for the row estimate with either access.
    if (depth >= 1 && indexed_link >= 0) {
      level.access = LevelAccessKind::kLinkIndex;
      level.key_column = indexed_link;
      return level;
    }
    for (int i : new_items) {
      const PlanItem& item = items_[size_t(i)];
      if (item.key_column < 0) continue;
      auto k = std::find(table.columns.begin(), table.columns.end(), item.key_column);
      if (k == table.columns.end() || !table.indexed[size_t(k - table.columns.begin())]) continue;
      // A key column that an earlier level supplied is a link here, not a column this table brings
      // in, so it is passed over.
      if (!has(level.new_columns, item.key_column)) continue;
      // The key must be known before the level reads: a constant, or one
      // made of what the earlier levels supply (none at depth 1).
      bool ready = item.constant_key;
      if (!ready && depth >= 1)
        ready = std::all_of(item.columns.begin(), item.columns.end(),
                            [&](int c) { return c == item.key_column || supplied[size_t(c)]; });
      if (!ready) continue;
      level.access = LevelAccessKind::kItemIndex;
      level.key_column = item.key_column;
      level.item = i;
      return level;
    }
    return level;
  }

  void extend(ViewPlan& partial, std::vector<bool>& placed, std::vector<bool>& supplied, std::vector<int>& item_level,
              double cost, double executions) {
    const size_t depth = partial.levels.size();
    if (depth == tables_.size()) {
      // Only complete orders reach best_, and the strict comparison keeps the first of equal cost.
      // The partial plan lacks the cost and item levels, so they are added to the copy.
      if (!best_ || cost < best_->cost) {
        best_ = partial;
        best_->cost = cost;
        best_->item_level = item_level;
      }
      return;
    }
    for (size_t t = 0; t < tables_.size(); ++t) {
      if (placed[t]) continue;
      // Taken before the step is counted, so the level that uses the last step still tries its
      // other tables.
      const bool past_budget = steps_ >= kPlanSteps;
      std::vector<int> new_items;
      LevelPlan level = level_for(t, depth, supplied, item_level, new_items);
      if (depth >= 1 && level.links.empty()) continue;
      ++steps_;
      const double count = tables_[t].rows;
      // A lookup in 3000 rows counts as 60 reads, in 10 rows as 1, in 10000 rows as 100.
      const double read = level.access == LevelAccessKind::kScan ? count : std::clamp(kLookupShare * count, 1.0, 100.0);
      const double next_cost = cost + read * executions;
      if (best_ && !(next_cost < best_->cost)) {
        if (past_budget) return;
        continue;
      }
      // For example, a scan of 1000 rows with one = item costs 1000 and produces 20 rows. A link
      // lookup in 5000 rows then reads 100 for each, so the cost becomes 1000 + 100 x 20 = 3000
      // and 20 x 100 x 0.02 = 40 rows go on.
      double produced = read * executions;
      for (int i : new_items) produced *= item_factor(items_[size_t(i)].opcode);
      if (depth >= 1)
        for (size_t k = 0; k < level.links.size(); ++k) produced *= kLinkFactor;

      placed[t] = true;
      // Holds just the columns this step switched on, so that the undo below leaves the earlier
      // levels' columns supplied.
      std::vector<int> added;
      for (int c : level.new_columns)
        if (!supplied[size_t(c)]) {
          supplied[size_t(c)] = true;
          added.push_back(c);
        }
      for (int i : new_items) item_level[size_t(i)] = int(depth);
      partial.levels.push_back(std::move(level));
      extend(partial, placed, supplied, item_level, next_cost, produced);
      partial.levels.pop_back();
      for (int i : new_items) item_level[size_t(i)] = -1;
      for (int c : added) supplied[size_t(c)] = false;
      placed[t] = false;
      // Past the budget the first table that may follow is the only one tried.
      if (past_budget) return;
    }
  }

  const std::vector<PlanTable>& tables_;
  const std::vector<PlanItem>& items_;
  std::optional<ViewPlan> best_;
  uint32_t steps_ = 0;
};

}  // namespace

double item_factor(uint8_t opcode) {
  switch (opcode) {
    case condop::kEqual:
    case condop::kFails: return 0.02;
    case condop::kNotEqual:
    case condop::kExists: return 0.9;
    case condop::kContains: return 0.3;
    case 116:
    case 117:
    case 118:
    case 119: return 0.5;
    default: return 1.0;
  }
}

std::optional<ViewPlan> plan_view(const std::vector<PlanTable>& tables, const std::vector<PlanItem>& items) {
  // Without this, run would take zero tables for a complete order and return a plan with no
  // levels.
  if (tables.empty()) return std::nullopt;
  return Planner(tables, items).run();
}

}  // namespace marlin
