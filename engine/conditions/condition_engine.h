#pragma once
// The condition machinery of one run: preparing a condition block into a
// working clause (compiling held texts, building IN lists, choosing an index
// condition), evaluating it for a row with its row part and COUNT part and
// record and replay, evaluating an expression on a row, the sample row, and
// the IN and COUNT instructions that read the evaluation context.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/address_space.h"
#include "engine/conditions/condition_context.h"
#include "engine/conditions/where_clause.h"
#include "engine/row_cursor.h"

namespace marlin {

class BufferArena;
class Catalog;
class ControlFlow;
class Database;
class EngineReporter;
class Interpreter;
class OpcodeTable;
class Selections;
class ValueSpace;
class VariableStore;

inline constexpr int kFatalCodeTooLong = 57;
inline constexpr int kFatalTooManyInLists = 50;
inline constexpr int16_t kErrorResultType = 2158;
inline constexpr uint32_t kSampleRowBytes = 4096;

// What evaluate_on_row gives: the type, the value's data and its length.
struct RowValue {
  uint16_t type = 0;
  FarPtr data;
  uint16_t length = 0;
};

class ConditionEngine {
 public:
  ConditionEngine(Interpreter& interpreter, ControlFlow& control, ValueSpace& values, VariableStore& variables,
                  const Catalog& catalog, EngineReporter& reporter);
  ~ConditionEngine();
  ConditionEngine(const ConditionEngine&) = delete;
  ConditionEngine& operator=(const ConditionEngine&) = delete;

  ConditionContext& context() { return cx_; }
  ValueSpace& values() { return values_; }

  // The sub-selections of IN lists read rows through these; without them a
  // sub-selection fails the preparation.
  void set_selections(Selections* selections) { selections_ = selections; }
  // The arena the sub-selection's work cursors take their windows from: with
  // it they are given back as soon as the list is built, without it at the
  // end of the command.
  void set_buffer_arena(BufferArena* arena) { arena_ = arena; }
  void set_selections(Selections* selections, BufferArena* arena) {
    selections_ = selections;
    arena_ = arena;
  }
  // "-WARNING- Too many data for IN operator".
  void set_too_many_in_values_warning(std::function<void()> warn) { warn_too_many_ = std::move(warn); }

  // Builds the working clause of a condition block (its header word and
  // data) for `table`. Nothing when the preparation fails (a held text that
  // does not compile, a value that does not convert, a damaged block, a
  // sub-selection's missing table or column); fatal error 57 for code longer
  // than 2000 bytes, 50 for more than 10 IN lists.
  std::unique_ptr<WhereClause> prepare_clause(uint16_t header, std::span<const uint8_t> data, int16_t table);

  // Record and replay for the clause's selection, unless it forbids it or
  // has IN lists. The caller does not ask while a view is read.
  void request_replay(WhereClause& clause);

  // Whether prepared clauses are run through their compiled form where they have
  // one (the default); off, every row runs through the interpreter.
  void set_host_conditions(bool on) { host_conditions_ = on; }
  // Whether the clause has been given a compiled form for a part (known after
  // its first evaluation).
  static bool has_compiled_form(const WhereClause& clause) { return clause.program != nullptr; }

  // kFailed after an aborted run. Counted rows raise `ordinal` and lower the
  // clause's positive remaining-rows counter.
  RowVerdict evaluate_condition(WhereClause& clause, const TableInfo& table, FarPtr row, int16_t data_length,
                                int32_t& ordinal);

  // An expression block (length word, then code ending with 193) run on one
  // row in plain mode; expected 0 takes any type. Nothing after an abort
  // or with ErrorCode 2158 when the result's type is not accepted.
  std::optional<RowValue> evaluate_on_row(uint16_t expected, std::span<const uint8_t> block, const TableInfo& table,
                                        FarPtr row, int16_t data_length);

  // The table's sample row (at most 4096 bytes of data) into `buffer`;
  // returns the bytes used.
  uint32_t build_sample_row(int16_t table, std::span<uint8_t> buffer) const;

  // The index analysis over the clause's records (see index_analysis.cpp).
  int16_t choose_index_condition(WhereClause& clause, const TableInfo& table);

  // Pieces of a prepared clause run alone on a row (a view's condition items
  // and lookup keys): the piece's code is copied behind the clause's code,
  // where the constants it pushes keep their offsets, from offset `at` on,
  // which moves past it. Nothing when the area has no room left.
  std::optional<uint16_t> place_item(WhereClause& clause, const ConditionRecord& item, uint16_t& at);
  std::optional<uint16_t> place_right_operand(WhereClause& clause, const ConditionRecord& item, uint16_t& at);
  // A placed item on the row: kAccepted when it is satisfied, kFailed after
  // an aborted run or a result that is no condition.
  RowVerdict evaluate_item(const WhereClause& clause, uint16_t entry, const TableInfo& table, FarPtr row,
                           int16_t length);
  // A placed right operand on the row, converted to the slot of `column`:
  // nothing when the run aborts, its value does not convert, or a TEXT key
  // holds a wildcard within the column's length (= is then a pattern match).
  std::optional<std::vector<uint8_t>> evaluate_key(const WhereClause& clause, uint16_t entry, const ColumnInfo& column,
                                                  const TableInfo& table, FarPtr row, int16_t length);

  // Opcodes 241 and 242.
  FarPtr in_list_test(uint8_t list, FarPtr operand, bool negate);

  // What the index analysis' estimates read of a table: a column's slot in
  // the first live rows (at most `count`, in chain order) and in the last
  // live row. Without a reader every estimate is 0, so the first qualifying
  // record is chosen.
  struct EstimateRows {
    std::vector<std::vector<uint8_t>> first;
    std::optional<std::vector<uint8_t>> last;
  };
  using EstimateReader = std::function<EstimateRows(const TableInfo& table, int16_t column, int count)>;
  void set_estimate_reader(EstimateReader reader) { estimate_reader_ = std::move(reader); }
  // Whether a column has an index; without a probe a column has one when its
  // index anchor is set.
  using IndexProbe = std::function<bool(const ColumnInfo&)>;
  void set_index_probe(IndexProbe probe) { index_probe_ = std::move(probe); }

 private:
  friend class ClauseRowCondition;
  // Sets the evaluation context for one run and puts the previous one back on
  // every way out.
  struct Scope {
    Scope(ConditionContext& cx, const TableInfo* table, FarPtr row, int16_t length, int32_t ordinal,
          const InValueLists* lists)
        : cx_(cx), saved_(cx) {
      cx.table = table;
      cx.row = row;
      cx.data_length = length;
      cx.ordinal = ordinal;
      cx.in_lists = lists;
    }
    ~Scope() {
      cx_.table = saved_.table;
      cx_.row = saved_.row;
      cx_.data_length = saved_.data_length;
      cx_.ordinal = saved_.ordinal;
      cx_.in_lists = saved_.in_lists;
      cx_.mode = saved_.mode;
      cx_.record = saved_.record;
    }
    ConditionContext& cx_;
    ConditionContext saved_;
  };

  uint32_t run_part(const WhereClause& clause, uint16_t operand);
  // Whether the clause's compiled form may decide this row: everything the
  // interpreted run could meet besides the row itself is as it was built for.
  bool compiled_form_applies(const WhereClause& clause, const TableInfo& table, int16_t data_length) const;
  // evaluate_condition for a row the compiled form alone does not decide: the
  // record run, the compiled form's first building, and each part through the
  // compiled form or the interpreter.
  RowVerdict evaluate_row(WhereClause& clause, const TableInfo& table, FarPtr row, int16_t data_length,
                          int32_t& ordinal);
  void record_run(WhereClause& clause);
  bool build_in_lists(WhereClause& clause, int16_t table);
  // The index analysis' steps (index_analysis.cpp).
  struct IndexCandidate;
  struct SampleRow;
  std::optional<int16_t> served_column(const ConditionRecord& rec, const TableInfo& table) const;
  std::optional<IndexCandidate> index_candidate(WhereClause& clause, const ConditionRecord& rec,
                                                const TableInfo& table, SampleRow& sample);
  std::optional<std::vector<FarPtr>> right_operand_values(WhereClause& clause, const ConditionRecord& rec,
                                                          const TableInfo& table, uint16_t type, SampleRow& sample);
  bool operands_as_keys(std::span<const FarPtr> operands, const ColumnInfo& col, uint16_t slot_size,
                        std::vector<std::vector<uint8_t>>& keys) const;
  size_t most_selective(std::vector<IndexCandidate>& candidates, const TableInfo& table) const;
  std::vector<std::string> in_left_operands(const WhereClause& clause) const;
  bool gather_sub_selection(const InListSource& src, InValueLists& lists, InValueList& list,
                            const std::function<void()>& warn);
  bool add_written_values(const InListSource& src, uint16_t type, InValueLists& lists, InValueList& list,
                          const std::function<void()>& warn);
  bool add_value(InValueLists& lists, InValueList& list, std::span<const uint8_t> bytes);
  std::vector<ConditionRecord> find_records(const WhereClause& clause) const;

  Interpreter& in_;
  ControlFlow& control_;
  ValueSpace& values_;
  VariableStore& variables_;
  const Catalog& catalog_;
  EngineReporter& reporter_;
  Selections* selections_ = nullptr;
  BufferArena* arena_ = nullptr;
  std::function<void()> warn_too_many_;
  EstimateReader estimate_reader_;
  IndexProbe index_probe_;
  ConditionContext cx_;
  FarPtr scratch_;  // one paragraph-aligned area for expression blocks and the sample row
  bool host_conditions_ = true;
};

// A prepared clause as the cursor calls it per row.
class ClauseRowCondition final : public RowCondition {
 public:
  ClauseRowCondition(ConditionEngine& engine, WhereClause& clause) : engine_(engine), clause_(clause) {}
  RowVerdict evaluate(const TableInfo& table, FarPtr row_data, int16_t data_length, int32_t& ordinal) override {
    return engine_.evaluate_condition(clause_, table, row_data, data_length, ordinal);
  }
  int32_t remaining_rows() const override { return clause_.remaining; }
  WhereClause* clause() override { return &clause_; }
  IndexUse index_use() const override {
    if (clause_.index_column < 0) return {};
    return {clause_.index_column, clause_.index.operator_code == kIndexBetween, clause_.index.low, clause_.index.high};
  }

 private:
  ConditionEngine& engine_;
  WhereClause& clause_;
};

// The instructions that read the evaluation context: IN and NOT IN (241,
// 242) and the COUNT comparisons (127 to 131, 76). Install after the value
// opcodes; the engine must outlive the table.
void install_in_list_opcodes(OpcodeTable& table, ConditionEngine& engine);

}  // namespace marlin
