// The join planner on small descriptions of tables and items.
#include "engine/views/view_plan.h"

#include <gtest/gtest.h>

#include "engine/conditions/condition_code.h"

namespace marlin {
namespace {

// Calls plan_view on hand-written table sizes, column lists and index flags, with no database
// behind them, and checks the levels that come back. Tables name their columns by the view's
// column number, so a number found in two lists is what links those tables. The first test
// compares the table order and the access of each level. The others check which level takes each
// condition item, the constants of item_factor, and that a long chain still yields a complete
// plan.
struct PlanCase {
  const char* what;
  std::vector<PlanTable> tables;
  std::vector<PlanItem> items;
  std::vector<int> order;  // empty: no plan
  std::vector<LevelAccessKind> access;
};

TEST(ViewPlan, ChoosesOrderAndAccessByCost) {
  using K = LevelAccessKind;
  // View columns: 0 CUSTNO, 1 NAME, 2 ORDNO, 3 AMOUNT, 4 CITY.
  const PlanTable cust_small{10, {0, 1, 4}, {false, false, false}};
  // The flags run parallel to this table's own column list, not to the view's numbering: the
  // second flag belongs to column 0, the link to the customers.
  const PlanTable orders_indexed_link{10000, {2, 0, 3}, {false, true, false}};
  const PlanTable orders_plain{10000, {2, 0, 3}, {false, false, false}};
  const PlanTable cust_indexed_link{5000, {0, 1, 4}, {true, false, false}};
  const PlanTable unrelated{50, {4}, {false}};
  const PlanTable other{50, {3}, {false}};
  const std::vector<PlanCase> cases = {
      {"one table is scanned", {cust_small}, {}, {0}, {K::kScan}},
      {"the second table is read by its indexed link",
       {cust_small, orders_indexed_link},
       {},
       {0, 1},
       {K::kScan, K::kLinkIndex}},
      {"without an index the small table goes outside: 10 scans of the big one beat 10 000 of the small",
       {cust_small, orders_plain},
       {},
       {0, 1},
       {K::kScan, K::kScan}},
      {"the indexed link pulls its table to the inner level",
       {cust_indexed_link, orders_plain},
       {},
       {1, 0},
       {K::kScan, K::kLinkIndex}},
      {"a constant key on an indexed column serves the first level",
       {PlanTable{10000, {0, 1}, {true, false}}, PlanTable{2000, {0, 4}, {false, false}}},
       {PlanItem{{0}, condop::kEqual, 0, true}},
       {0, 1},
       {K::kItemIndex, K::kScan}},
      {"the same item on a small second table: that table first, the indexed one by its link",
       {PlanTable{10000, {0, 1}, {true, false}}, PlanTable{20, {0, 4}, {false, false}}},
       {PlanItem{{0}, condop::kEqual, 0, true}},
       {1, 0},
       {K::kScan, K::kLinkIndex}},
      {"tables without a shared column cannot be ordered", {unrelated, other}, {}, {}, {}},
  };
  for (const PlanCase& c : cases) {
    auto plan = plan_view(c.tables, c.items);
    // An empty order stands for "no plan", so this case must leave here: the code below
    // dereferences the plan.
    if (c.order.empty()) {
      EXPECT_FALSE(plan) << c.what;
      continue;
    }
    ASSERT_TRUE(plan) << c.what;
    std::vector<int> order;
    std::vector<LevelAccessKind> access;
    for (const LevelPlan& l : plan->levels) {
      order.push_back(l.table);
      access.push_back(l.access);
    }
    EXPECT_EQ(order, c.order) << c.what;
    EXPECT_EQ(access, c.access) << c.what;
  }
}

TEST(ViewPlan, ItemsAttachToTheFirstLevelThatSuppliesTheirColumns) {
  // Columns: 0 link, 1 of table A, 2 of table B.
  std::vector<PlanTable> tables = {{100, {0, 1}, {false, false}}, {100, {0, 2}, {false, false}}};
  std::vector<PlanItem> items = {{{1}, 117, -1, false}, {{1, 2}, 121, -1, false}, {{2}, condop::kEqual, -1, false}};
  auto plan = plan_view(tables, items);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->levels.size(), 2u);
  // Both tables have 100 rows and no index, so the test accepts either order and derives the
  // expected levels from the table that came first. The item over columns 1 and 2 needs both
  // tables and therefore belongs to level 1 in either order.
  const int first = plan->levels[0].table;
  EXPECT_EQ(plan->item_level[0], first == 0 ? 0 : 1);
  EXPECT_EQ(plan->item_level[1], 1);
  EXPECT_EQ(plan->item_level[2], first == 1 ? 0 : 1);
  EXPECT_EQ(plan->levels[1].links, std::vector<int>{0});
}

TEST(ViewPlan, FactorsByOperator) {
  EXPECT_DOUBLE_EQ(item_factor(condop::kEqual), 0.02);
  EXPECT_DOUBLE_EQ(item_factor(condop::kFails), 0.02);
  EXPECT_DOUBLE_EQ(item_factor(condop::kNotEqual), 0.9);
  EXPECT_DOUBLE_EQ(item_factor(condop::kExists), 0.9);
  EXPECT_DOUBLE_EQ(item_factor(condop::kContains), 0.3);
  EXPECT_DOUBLE_EQ(item_factor(118), 0.5);
  EXPECT_DOUBLE_EQ(item_factor(condop::kBetween), 1.0);
}

TEST(ViewPlan, ManyTablesStillGetAPlan) {
  // A chain of 12 tables, each linked to the next: the search budget ends
  // the exhaustive part, the plan is still complete.
  std::vector<PlanTable> tables;
  // Table k holds columns k and k + 1, so only neighbours share one: table 0 has {0, 1}, table 1
  // has {1, 2}, and their link is column 1.
  for (int k = 0; k < 12; ++k) tables.push_back({double(10 + k), {k, k + 1}, {false, false}});
  auto plan = plan_view(tables, {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->levels.size(), 12u);
}

}  // namespace
}  // namespace marlin
