/*
 * Turns a condition text into the list of rows it selects, for tests that want to compare plain
 * integers. prepare compiles the text to a block, splits off its two-byte header and lets the
 * engine make a clause; rows_of runs that clause through a work cursor and collects the first
 * INTEGER column. The parts share one memory, one value space and one opcode table, and later ones
 * are built from references to earlier ones, so the order in SetUp and TearDown matters. Tests
 * must call open before they prepare a condition.
 */
#pragma once
// A database on the scratch drive with everything a condition needs around
// it: values, the interpreter with its control flow, variables, the value,
// variable, name-reference and IN opcodes, and the condition engine.
#include <memory>
#include <string>
#include <vector>

#include "core/control_flow.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/run_switches.h"
#include "core/value_opcodes.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_compiler.h"
#include "engine/conditions/condition_engine.h"
#include "engine/conditions/expression_text_compiler.h"
#include "engine/name_references.h"
#include "engine_fixture.h"
#include "platform/clock.h"
#include "values/conversion.h"
#include "values/value.h"

namespace marlin::testing {


// Swallows what the control flow reports. The engine and the name references report to reporter_
// instead, which is where tests look for errors.
class SilentErrors final : public ErrorReporter {
 public:
  void report_pending_error(int16_t) override {}
  void write_fatal_message(int) override {}
};

// A view on the string's own bytes, without a copy, so the string must outlive the span.
inline std::span<const uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class ConditionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    values = std::make_unique<ValueSpace>(mem_, settings_, clock);
    values->arena().allocate(8000);
    control_ops = std::make_unique<ControlOpcodes>(*values);
    // The installers all fill the same table object. The interpreter is made after the first of
    // them, and the opcodes installed later have to reach it through that table.
    install_control_opcodes(table, *control_ops);
    in = std::make_unique<Interpreter>(mem_, table);
    cf = std::make_unique<ControlFlow>(*in, values->arena(), console, switches, errors);
    vars = std::make_unique<VariableStore>(mem_, *values, *cf, clock);
    ASSERT_TRUE(vars->allocate({}));
    value_ops = std::make_unique<ValueOpcodes>(*values);
    install_value_opcodes(table, *value_ops);
    var_ops = std::make_unique<VariableOpcodes>(*vars, *values, *cf, false);
    install_variable_opcodes(table, *var_ops);
    expressions = std::make_unique<ExpressionTextCompiler>(*values, *cf);
    // Set afterwards because the two cannot be built in one step; opcode 194 needs the compiler to
    // turn a variable's text into an expression.
    var_ops->set_expression_compiler(expressions.get());
    // No database is open yet. The engine is given the database's catalog object, and open() fills
    // it later.
    engine = std::make_unique<ConditionEngine>(*in, *cf, *values, *vars, db().catalog(), reporter_);
    engine->set_selections(&sel());
    engine->set_buffer_arena(&db().arena());
    engine->set_too_many_in_values_warning([this] { reporter_.texts.push_back("too many IN values"); });
    // Needs the engine's context, so it is made after the engine and goes before it.
    refs = std::make_unique<NameReferences>(*values, *vars, *cf, reporter_, db().catalog(), engine->context());
    install_name_reference_opcodes(table, *refs);
    install_in_list_opcodes(table, *engine);
  }
  void TearDown() override {
    // Exact reverse of the construction order. Member destruction would follow the same order, but
    // only after EngineTest::TearDown, when what these objects refer to may be gone; hence the
    // explicit resets.
    refs.reset();
    engine.reset();
    expressions.reset();
    var_ops.reset();
    value_ops.reset();
    vars.reset();
    cf.reset();
    in.reset();
    control_ops.reset();
    values.reset();
    EngineTest::TearDown();
  }

  // Makes and opens database D:\T with the schema and rows.
  void open(const std::string& schema, const std::vector<std::pair<std::string, std::string>>& rows) {
    make_database("T", schema, rows);
    // Mode 1 opens read-only, which is enough for selections. A failed ASSERT leaves this helper
    // alone, not the calling test.
    ASSERT_TRUE(db().open_database("D:\\T", 1));
  }
  int16_t table_number(const std::string& name) { return db().catalog().find_table(std::string_view(name)).table; }

  FormContext forms() { return values->forms(); }
  std::optional<CompiledCondition> compile(const std::string& text, CompileMode mode = CompileMode::kCondition) {
    return compile_condition(text_bytes(text), forms(), mode);
  }

  // Returns null in two cases: a text that does not compile, which also fails the test, and a
  // clause the engine refuses, which does not, so that tests can expect it.
  std::unique_ptr<WhereClause> prepare(const std::string& text, const std::string& table_name) {
    auto block = compile_condition_block(text_bytes(text), forms());
    if (!block) {
      ADD_FAILURE() << "does not compile: " << text;
      return nullptr;
    }
    return engine->prepare_clause(le16(block->data()), std::span<const uint8_t>(*block).subspan(2),
                                 table_number(table_name));
  }

  // The first INTEGER column of every row the condition delivers, or {-999}
  // when the preparation fails.
  std::vector<int32_t> select(const std::string& text, const std::string& table_name, bool replay = false,
                              int* evaluations = nullptr) {
    auto clause = prepare(text, table_name);
    if (!clause) return {-999};
    // Has to come before the first row is evaluated, since that row makes the record.
    if (replay) engine->request_replay(*clause);
    return rows_of(*clause, table_name, evaluations);
  }
  std::vector<int32_t> rows_of(WhereClause& clause, const std::string& table_name, int* evaluations = nullptr) {
    // Wraps the clause's condition to count evaluations and, if wanted, to hide its index. The
    // remaining count is passed through, as the selection needs it to end a LIMIT.
    struct Counting final : RowCondition {
      ClauseRowCondition inner;
      int* count;
      Counting(ConditionEngine& e, WhereClause& c, int* n) : inner(e, c), count(n) {}
      RowVerdict evaluate(const TableInfo& t, FarPtr d, int16_t l, int32_t& o) override {
        if (count) ++*count;
        return inner.evaluate(t, d, l, o);
      }
      int32_t remaining_rows() const override { return inner.remaining_rows(); }
      IndexUse index_use() const override { return through_index ? inner.index_use() : IndexUse{}; }
      bool through_index = true;
    } condition(*engine, clause, evaluations);
    condition.through_index = use_index;
    // Taken before the cursor is made and released after it is closed, so the buffers of one
    // selection do not pile up when a test runs dozens of them.
    const uint32_t mark = db().arena().mark();
    RowCursor cursor = sel().make_work_cursor();
    std::vector<int32_t> out;
    // An opening that finds no rows leaves the list empty, which is a valid result and differs
    // from {-999}.
    if (sel().open_selection(table_number(table_name), &condition, {}, cursor) == Opened::kRows) {
      FarPtr record;
      // Ends at kEnd alone; other outcomes that are not a row are passed over. The value is read
      // 10 bytes into the record, where the row data starts.
      for (Fetch r; (r = sel().fetch_next(cursor, &record)) != Fetch::kEnd;)
        if (r == Fetch::kRow) out.push_back(int32_t(mem_.read32(record.plus(10))));
    }
    sel().close_cursor(cursor);
    db().arena().release(mark);
    return out;
  }

  // Whether selections may read through the index the analysis chose.
  bool use_index = true;
  platform::ManualClock clock;
  NullConsolePort console{0x1C0D};  // every key wait is answered with Enter
  SilentErrors errors;
  RunSwitches switches;
  // A plain member, so it exists before SetUp and outlasts the interpreter that uses it.
  OpcodeTable table;
  std::unique_ptr<ValueSpace> values;
  std::unique_ptr<ControlOpcodes> control_ops;
  std::unique_ptr<Interpreter> in;
  std::unique_ptr<ControlFlow> cf;
  std::unique_ptr<VariableStore> vars;
  std::unique_ptr<ValueOpcodes> value_ops;
  std::unique_ptr<VariableOpcodes> var_ops;
  std::unique_ptr<ExpressionTextCompiler> expressions;
  std::unique_ptr<ConditionEngine> engine;
  std::unique_ptr<NameReferences> refs;
};

}  // namespace marlin::testing
