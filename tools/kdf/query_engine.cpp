/*
 * Answers a query by running the engine itself and laying out what it finds. run_query builds a
 * fresh set of engine parts around the database's directory, and select_rows uses them in a fixed
 * order: open the database, resolve the table and the sort columns, prepare the condition, walk
 * the cursor and copy each row out. Failures come back by two roads, codes gathered in the
 * reporter and exceptions caught in run_query, and both end as a reason in words. listing_text
 * works later from the QueryResult alone, with no engine behind it.
 */
#include "tools/kdf/query_engine.h"

#include <algorithm>
#include <filesystem>

#include "base/errors.h"
#include "base/little_endian.h"
#include "console/paging.h"
#include "console/row_display/list_columns.h"
#include "console/row_display/row_lines.h"
#include "core/console_port.h"
#include "core/control_flow.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/run_switches.h"
#include "core/value_opcodes.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "engine/conditions/condition_compiler.h"
#include "engine/conditions/condition_engine.h"
#include "engine/conditions/expression_text_compiler.h"
#include "engine/conditions/index_estimates.h"
#include "engine/engine.h"
#include "engine/memory_split.h"
#include "engine/name_references.h"
#include "engine/sort/selection_sort.h"
#include "engine/views/view_selection.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "values/value.h"

namespace marlin::kdf {

namespace {

// drives_of maps this letter and select_rows opens the database on it, so both have to use the
// same one.
constexpr char kDrive = 'D';
// What the runtime's start-up gives the engine and the temporaries when an
// application's descriptor asks for nothing special.
constexpr uint32_t kMemoryReserve = 42000;
constexpr uint32_t kScratchBytes = 8000;

// Drops what ControlFlow would put on the screen. The error itself is not lost, since select_rows
// asks the control flow for its pending error once the rows are read.
class NoMessages final : public ErrorReporter {
 public:
  void report_pending_error(int16_t) override {}
  void write_fatal_message(int) override {}
};

// The first ErrorCode the engine sets, with its parameters; the notices of
// a listing (no rows, end of data) are no refusal.
class FirstError final : public EngineReporter {
 public:
  // The parameters are copied together with the first code, because later messages go on
  // overwriting parameters_ while the rows are read. A notice leaves code_ at 0, so a real error
  // after it is still caught.
  void set_pending_error(int16_t code) override {
    if (code_ == 0 && code != kNoRowsSatisfy && code != kEndOfData) {
      code_ = code;
      reason_parameters_ = parameters_;
    }
  }
  // Parameter 0 starts a new list and the others are appended in the order they come. They have to
  // arrive before their code, which takes its copy of the list when it is set.
  void set_message_parameter(std::string_view text, int k) override {
    if (k == 0) parameters_.clear();
    parameters_.push_back(std::string(text));
  }
  void warn_column_truncated(std::string_view column) override {
    std::string text = "-WARNING- Column " + std::string(column) + " will be truncated";
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
  }
  void warn_no_rows_satisfy() override {}
  void notice_end_of_data() override {}
  void notice_database_exists() override {}
  void warn_read_only() override {}
  void show_text(std::string_view) override {}

  int16_t code() const { return code_; }
  std::vector<std::string> warnings;  // each once
  // "ErrorCode 94: NOSUCH, CUST"
  std::string describe() const {
    // The first parameter follows a colon and the others a comma; without parameters only the
    // number is left.
    std::string out = "ErrorCode " + std::to_string(code_);
    for (size_t k = 0; k < reason_parameters_.size(); ++k) out += (k ? ", " : ": ") + reason_parameters_[k];
    return out;
  }

 private:
  static constexpr int16_t kNoRowsSatisfy = 2059, kEndOfData = 406;
  int16_t code_ = 0;
  std::vector<std::string> parameters_, reason_parameters_;
};

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Every part a condition needs around it, put together as the runtime puts
// them together, on drive D: mapped to the database's directory.
struct EngineParts {
  explicit EngineParts(const std::string& directory)
      : paths(drives_of(directory), directory),
        files(paths),
        engine_memory(memory),
        engine(memory, files, paths, settings, reporter),
        values(memory, settings, clock),
        control_opcodes(values),
        interpreter(memory, table),
        control(interpreter, values.arena(), console, switches, messages),
        variables(memory, values, control, clock),
        value_opcodes(values),
        variable_opcodes(variables, values, control, false),
        expressions(values, control),
        conditions(interpreter, control, values, variables, engine.database().catalog(), reporter),
        names(values, variables, control, reporter, engine.database().catalog(), conditions.context()),
        sorter(engine.database(), engine.selections(), [] { return 0; }) {
    switches.interrupt_check = false;
    // The memory is divided first and then attached to the engine; the scratch arena and the
    // variables get their room after that.
    engine_memory.split_memory(kMemoryReserve, 0);
    engine.attach_memory(engine_memory);
    values.arena().allocate(kScratchBytes);
    variables.allocate({});
    // The interpreter was built on a table that was still empty. These calls, and the two further
    // down for names and lists, fill it, and a condition can run only once they are done.
    install_control_opcodes(table, control_opcodes);
    install_value_opcodes(table, value_opcodes);
    install_variable_opcodes(table, variable_opcodes);
    variable_opcodes.set_expression_compiler(&expressions);
    // The condition engine and the selections each need the other, so they are linked here, once
    // both exist.
    conditions.set_selections(&engine.selections(), &engine.database().arena());
    conditions.set_estimate_reader(row_file_estimates(engine.database()));
    install_views(engine.selections(), engine.database(), conditions);
    install_name_reference_opcodes(table, names);
    install_in_list_opcodes(table, conditions);
    sorter.install();
  }

  static platform::DriveMap drives_of(const std::string& directory) {
    platform::DriveMap m;
    m.map(kDrive, directory);
    return m;
  }

  // The order of these members matters: they are constructed from top to bottom, and later ones
  // are given earlier ones as arguments. A new part belongs below everything it is built from.
  // Destruction runs the other way, so a part goes before those it was built on.
  AddressSpace memory;
  Settings settings;
  platform::SystemClock clock;
  platform::DosPaths paths;
  platform::DosFiles files;
  EngineMemory engine_memory;
  FirstError reporter;
  Engine engine;
  ValueSpace values;
  OpcodeTable table;
  ControlOpcodes control_opcodes;
  Interpreter interpreter;
  NullConsolePort console;
  RunSwitches switches;
  NoMessages messages;
  ControlFlow control;
  VariableStore variables;
  ValueOpcodes value_opcodes;
  VariableOpcodes variable_opcodes;
  ExpressionTextCompiler expressions;
  ConditionEngine conditions;
  NameReferences names;
  SelectionSorter sorter;
};

// Needs parts that have not run a query yet: the reporter never clears its first code, so an old
// error would refuse a new query.
std::optional<QueryResult> select_rows(EngineParts& p, const QueryRequest& request, std::string* problem) {
  auto fail = [&](const std::string& why) -> std::optional<QueryResult> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  // Only the last part of the path is used here, as the directory is already behind the drive. A
  // base of /data/CUST is opened as D:\CUST, with D: mapped to /data.
  Database& db = p.engine.database();
  const std::string name = std::filesystem::path(request.base).filename().string();
  if (!db.open_database(std::string(1, kDrive) + ":\\" + name, 1)) {
    if (p.reporter.code() == dberr::kBadDatabaseName)
      return fail("the runtime opens a database whose base name has 1 to 7 characters; " + name + " has " +
                  std::to_string(name.size()));
    return fail(request.base + " does not open as a database (kdf check tells why)");
  }
  const Catalog& catalog = db.catalog();
  TableLookup found = catalog.find_table(request.table);
  if (found.kind == TableKind::kNone) return fail("no table " + request.table);
  const TableInfo info = catalog.get_table_info(found.table);
  if (info.is_view() && request.tables_only)
    return fail(request.table + " is a view: its rows are joined from its tables, not rows of one table; delete from " +
                "its tables instead");

  // The names are resolved in the order asked, the first being the main key, and the first one
  // that fails ends the query. An empty name is refused without asking the engine.
  std::vector<int16_t> sort_columns;
  for (const std::string& column : request.sort) {
    const std::optional<int16_t> c =
        column.empty() ? std::nullopt : p.engine.selections().resolve_column_ref(bytes_of(column), found.table);
    if (!c) return fail("no column " + column + " in " + request.table + " to sort on");
    sort_columns.push_back(*c);
  }

  // A blank condition selects every row, as it does in an application.
  std::unique_ptr<WhereClause> clause;
  if (request.condition.find_first_not_of(' ') != std::string::npos) {
    auto block = compile_condition_block(bytes_of(request.condition), p.values.forms());
    if (!block) return fail("the condition does not compile: " + request.condition);
    // The block begins with a little-endian word that is passed on its own, so the rest starts at
    // byte 2.
    clause = p.conditions.prepare_clause(le16(block->data()), std::span<const uint8_t>(*block).subspan(2), found.table);
    if (!clause) return fail("the condition cannot be used on " + request.table + ": " + request.condition);
    // One cursor reads the table, as in the runtime's listing: the clause
    // may record its lookups once and replay them on every row. A view's
    // combined rows are not replayed.
    if (!info.is_view()) p.conditions.request_replay(*clause);
  }
  // Stays empty for a blank condition, and open_selection then gets a null pointer and selects
  // every row. It works on the clause, which is declared earlier and so outlives it.
  std::optional<ClauseRowCondition> condition;
  if (clause) condition.emplace(p.conditions, *clause);

  QueryResult result;
  result.table = found.table;
  Selections& sel = p.engine.selections();
  // Taken before the cursor is made, so that the release after closing gives back all that the
  // selection took from the arena.
  const uint32_t mark = db.arena().mark();
  RowCursor cursor = sel.make_work_cursor();
  // Copied before opening as well, so that a selection without rows still hands listing_text a
  // catalog.
  result.catalog = catalog;
  if (sel.open_selection(found.table, condition ? &*condition : nullptr, sort_columns, cursor) == Opened::kRows) {
    // A view's columns as its combined rows hold them while it is read.
    result.catalog = catalog;
    FarPtr record;
    // A fetch may yield neither a row nor the end; such a result is passed over and the reading
    // goes on.
    for (Fetch r; (r = sel.fetch_next(cursor, &record)) != Fetch::kEnd;) {
      if (r != Fetch::kRow) continue;
      // The length is a signed word at offset 8 of the row's header, and only its size counts
      // here: 0xFFD8 reads as -40 and gives 40 bytes of data. The bytes are copied because the
      // result outlives the engine's memory.
      const int16_t length = int16_t(p.memory.read16(record.plus(8)));
      auto data = p.memory.bytes(record.plus(int32_t(dbfile::kRowHeaderSize)), uint32_t(std::abs(length)));
      result.rows.push_back(SelectedRow{std::abs(cursor.position), std::vector<uint8_t>(data.begin(), data.end())});
    }
  }
  sel.close_cursor(cursor);
  db.arena().release(mark);
  // A condition that refers to something the table lacks is refused on its
  // first row, as the runtime reports it at the end of its statement.
  if (p.reporter.code() != 0 || p.control.pending_error() != 0) {
    // An error known only to the control flow is moved into the reporter, so that describe() can
    // word both kinds.
    if (p.reporter.code() == 0) p.reporter.set_pending_error(p.control.pending_error());
    // For a view these two codes point at the view or its tables and not at the condition, so the
    // reason says so.
    if (info.is_view() && (p.reporter.code() == dberr::kViewNotBuilt || p.reporter.code() == dberr::kTableNotFound))
      return fail("the view " + request.table + " cannot be read (" + p.reporter.describe() + "); kdf check tells why");
    return fail("the condition cannot be used on " + request.table + ": " + request.condition + " (" +
                p.reporter.describe() + ")");
  }
  result.settings = p.settings;
  result.warnings = p.reporter.warnings;
  db.close_database();
  return result;
}

}  // namespace

std::optional<QueryResult> run_query(const QueryRequest& request, std::string* problem) {
  // The path is made absolute first: a bare CUST has no parent directory to map the drive to.
  std::error_code ec;
  std::filesystem::path base = std::filesystem::absolute(request.base, ec);
  auto parts = std::make_unique<EngineParts>(base.parent_path().string());
  // Set before select_rows opens the database, since the opening depends on it.
  parts->engine.database().switches().hold_in_use = !request.caller_holds_in_use;
  // The engine can leave a query from deep within a row's evaluation. The rows gathered so far are
  // then dropped, and each kind of exception becomes a reason.
  try {
    return select_rows(*parts, request, problem);
  } catch (const FatalError& e) {
    if (problem) *problem = "the engine stopped with fatal error " + std::to_string(e.number);
  } catch (const AbortEvaluation& e) {
    if (problem) *problem = "the condition was abandoned on a row (ErrorCode " + std::to_string(e.pending) + ")";
  } catch (const RunFailure& e) {
    if (problem) *problem = e.what();
  }
  return std::nullopt;
}

std::string listing_text(const QueryResult& result) {
  const TableInfo info = result.catalog.get_table_info(result.table);
  std::vector<ListColumn> columns = all_table_columns(result.catalog, info, result.settings);
  // The width found here shapes the heading, the dashes and the rows alike, so the columns are
  // fitted before anything is written.
  const int width = fit_columns(columns, kDefaultLineWidth);
  std::string out = heading_line(columns, width) + "\n" + dash_line(columns, width) + "\n";
  FormContext forms{result.settings};
  RowLines lines(forms, width);
  std::vector<CellValue> cells(columns.size());
  for (const SelectedRow& row : result.rows) {
    for (size_t i = 0; i < columns.size(); ++i)
      cells[i] = CellValue{columns[i].type, column_slot(columns[i], row.data), columns[i].width};
    // One row may need several lines; the cells are refilled for each row and the lines drawn
    // until none is left.
    lines.start(columns, cells);
    while (lines.more()) out += lines.next_line() + "\n";
  }
  return out;
}

}  // namespace marlin::kdf
