#pragma once
// Reading a view: its combined rows, formed on demand by joining its base
// tables in the order the planner chose, one level per table, the last
// level innermost.
//
// The combined row is laid out as a row of the view (each column's slot at
// its position, the NOTE values behind the fixed part), at most 4096 bytes of
// data, and starts with every slot null. Each base table supplies the view
// columns named like one of its columns; a column that an earlier level
// supplied already is a link, and a row of the level qualifies only when its
// links equal the combined row's. A level's new columns are copied in (TEXT
// fitted to the view column's length, a NOTE cut to the room left, with the
// truncation warning), then the comparison items whose columns are all
// supplied by now are tested; the last level's rows are tested against the
// whole condition: (the view's own) AND (the user's).
//
// Items are taken only from conditions that are plain conjunctions of
// comparisons: of any other form no single item may reject a row early, and
// the whole condition alone decides. IN items are left to the whole
// condition too.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/conditions/condition_engine.h"
#include "engine/row_cursor.h"
#include "engine/views/level_access.h"
#include "engine/views/single_table_layout.h"
#include "engine/views/view_plan.h"

namespace marlin {

class ConditionEngine;
class Database;
class Selections;

class ViewSelection final : public ViewRows {
 public:
  ViewSelection(Database& db, ConditionEngine& conditions, std::unique_ptr<LevelIndex> index);
  ~ViewSelection() override;
  ViewSelection(const ViewSelection&) = delete;
  ViewSelection& operator=(const ViewSelection&) = delete;

  // False with a pending ErrorCode (43 when the definition cannot be read
  // or the view's condition does not compile). Without an order that keeps
  // every later table linked to the earlier ones there is no plan, and the
  // view has no rows.
  bool open(int16_t view, RowCondition* user);
  std::optional<FarPtr> next() override;

  // The plan chosen (none without one).
  const std::optional<ViewPlan>& plan() const { return plan_; }

 private:
  struct BaseColumn {
    int view_column = 0;
    ColumnInfo base;
  };
  struct Item {
    WhereClause* clause = nullptr;
    ConditionRecord record;
    std::optional<uint16_t> entry;      // the item placed alone
    std::optional<uint16_t> key_entry;  // its right operand placed alone
    PlanItem plan;
  };
  struct Level {
    LevelPlan plan;
    TableInfo table;
    std::vector<BaseColumn> links, news;
    std::vector<size_t> items;
    std::unique_ptr<LevelSource> scan, index;
    LevelSource* active = nullptr;
    ColumnInfo key_base;  // the indexed base column of a lookup
    std::optional<std::vector<uint8_t>> constant_key;
  };

  // The comparison items of a conjunctive clause, each placed to run alone.
  void gather_items(WhereClause* clause);
  std::vector<int> columns_of(const WhereClause& clause, uint16_t from, uint16_t length) const;
  std::optional<int> view_column_of(std::string_view name) const;
  bool restart(size_t k);
  // What one level's fetch gave: a row that matches its links and passes
  // its items, no more rows for the outer levels' row, or a failure (a
  // damaged table or index, an aborted item) that ends the selection.
  enum class LevelRow : uint8_t { kRow, kNoMore, kFailed };
  LevelRow fetch(size_t k);
  bool links_match(const Level& level, std::span<const uint8_t> data) const;
  void copy_new(size_t k, std::span<const uint8_t> data);
  void fit(const BaseColumn& c, std::span<const uint8_t> data, std::span<uint8_t> slot) const;
  std::optional<std::span<const uint8_t>> note_of(const ColumnInfo& base, std::span<const uint8_t> data) const;
  void reset_row();
  void lay_out_notes();
  void publish_row();
  RowVerdict full_condition();
  // Moves to the next combined row that passes; false at the end.
  bool advance();
  std::optional<FarPtr> next_last();
  std::vector<uint8_t> null_slot(const ColumnInfo& c) const;

  Database& db_;
  ConditionEngine& conditions_;
  std::unique_ptr<LevelIndex> index_;  // serves the lookups of this selection (its caches with it)
  uint32_t arena_top_ = 0;

  TableInfo view_;
  std::optional<SingleTableLayout> layout_;
  std::vector<ColumnInfo> columns_;  // the view's columns, in directory order
  uint32_t fixed_end_ = 0;
  std::unique_ptr<WhereClause> own_clause_;
  std::optional<ClauseRowCondition> own_;
  RowCondition* user_ = nullptr;
  int32_t own_ordinal_ = 1, user_ordinal_ = 1;

  std::vector<Item> items_;
  std::optional<ViewPlan> plan_;
  std::vector<Level> levels_;

  // The combined row: kept here, published to the record in the emulated
  // memory (header, then data) after every change.
  std::vector<uint8_t> row_;
  uint32_t length_ = 0;
  std::vector<std::optional<std::vector<uint8_t>>> notes_;  // per view column; nothing: null
  std::vector<int> note_level_;                             // per view column: its level
  FarPtr record_;

  bool started_ = false, done_ = false, count_last_ = false;
};

// Makes the selections read views through ViewSelection; `make_index`
// makes, for each selection, what serves the levels that look rows up by
// index (by default the database's indexes).
using LevelIndexMaker = std::function<std::unique_ptr<LevelIndex>()>;
void install_views(Selections& selections, Database& db, ConditionEngine& conditions,
                   LevelIndexMaker make_index = {});

}  // namespace marlin
