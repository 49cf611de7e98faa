// B2, the engine's side: counts the rows of table T of a database that
// satisfy a condition, or all of them with --all, through a row cursor as the
// listing commands read rows. The condition is compiled from its text by the
// run-time condition compiler and prepared as a condition typed by a user is;
// each row is decided by the prepared clause's compiled form, or with
// --interpreted by the interpreter running the clause's code. Prints the
// count and the time the selection took (the compilation and preparation
// included).
//
//   b2_scan_bench DATABASE [--all | --where TEXT] [--interpreted]
//   (DATABASE: host path without 1.kdf)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/console_port.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/run_switches.h"
#include "core/value_opcodes.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "engine/conditions/condition_compiler.h"
#include "engine/conditions/condition_engine.h"
#include "engine/conditions/expression_text_compiler.h"
#include "engine/engine.h"
#include "engine/name_references.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "values/value.h"

namespace {

using namespace marlin;

// The condition the benchmark asks by default; run.py gives sqlite3 the same.
constexpr const char* kDefaultCondition = "N BETWEEN 200000 AND 342856 AND AMOUNT < 500";

struct QuietErrors final : ErrorReporter {
  void report_pending_error(int16_t) override {}
  void write_fatal_message(int) override {}
};

// The interpreter and everything a compiled condition runs on.
struct ConditionMachinery {
  ConditionMachinery(AddressSpace& mem, Settings& settings, Engine& engine, SilentEngineReporter& reporter)
      : values(mem, settings, clock), control_ops(values) {
    values.arena().allocate(8000);
    install_control_opcodes(table, control_ops);
    in = std::make_unique<Interpreter>(mem, table);
    cf = std::make_unique<ControlFlow>(*in, values.arena(), console, switches, errors);
    vars = std::make_unique<VariableStore>(mem, values, *cf, clock);
    vars->allocate({});
    value_ops = std::make_unique<ValueOpcodes>(values);
    install_value_opcodes(table, *value_ops);
    var_ops = std::make_unique<VariableOpcodes>(*vars, values, *cf, false);
    install_variable_opcodes(table, *var_ops);
    expressions = std::make_unique<ExpressionTextCompiler>(values, *cf);
    var_ops->set_expression_compiler(expressions.get());
    conditions = std::make_unique<ConditionEngine>(*in, *cf, values, *vars, engine.database().catalog(), reporter);
    conditions->set_selections(&engine.selections(), &engine.database().arena());
    refs = std::make_unique<NameReferences>(values, *vars, *cf, reporter, engine.database().catalog(),
                                            conditions->context());
    install_name_reference_opcodes(table, *refs);
    install_in_list_opcodes(table, *conditions);
  }

  platform::SystemClock clock;
  NullConsolePort console{0x1C0D};  // a key wait is answered with Enter
  QuietErrors errors;
  RunSwitches switches;
  OpcodeTable table;
  ValueSpace values;
  ControlOpcodes control_ops;
  std::unique_ptr<Interpreter> in;
  std::unique_ptr<ControlFlow> cf;
  std::unique_ptr<VariableStore> vars;
  std::unique_ptr<ValueOpcodes> value_ops;
  std::unique_ptr<VariableOpcodes> var_ops;
  std::unique_ptr<ExpressionTextCompiler> expressions;
  std::unique_ptr<ConditionEngine> conditions;
  std::unique_ptr<NameReferences> refs;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: b2_scan_bench DATABASE [--all | --where TEXT] [--interpreted]\n";
    return 1;
  }
  bool all = false, interpreted = false;
  std::string text = kDefaultCondition;
  for (int k = 2; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--all") all = true;
    else if (a == "--interpreted") interpreted = true;
    else if (a == "--where" && k + 1 < argc) text = argv[++k];
    else {
      std::cerr << "b2_scan_bench: unknown argument " << a << "\n";
      return 1;
    }
  }
  std::string host = std::filesystem::absolute(argv[1]).string();
  platform::DriveMap drives;  // C: is the host's root
  platform::DosPaths paths(drives, std::filesystem::current_path().string());
  platform::DosFiles files(paths);
  auto dos = paths.to_dos(host);
  if (!dos) return 1;
  AddressSpace mem;
  Settings settings;
  SilentEngineReporter reporter;
  EngineMemory memory(mem);
  memory.split_memory(42000, 0);
  Engine engine(mem, files, paths, settings, reporter);
  engine.attach_memory(memory);
  Database& db = engine.database();
  if (!db.open_database(*dos, 1)) {
    std::cerr << "b2_scan_bench: cannot open " << *dos << " (ErrorCode " << reporter.last_error() << ")\n";
    return 1;
  }
  TableLookup t = db.catalog().find_table("T");
  if (t.kind != TableKind::kTable) return 1;
  ConditionMachinery machinery(mem, settings, engine, reporter);

  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<WhereClause> clause;
  std::unique_ptr<ClauseRowCondition> condition;
  if (!all) {
    auto block = compile_condition_block(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        machinery.values.forms());
    if (block) clause = machinery.conditions->prepare_clause(le16(block->data()),
                                                            std::span<const uint8_t>(*block).subspan(2), t.table);
    if (!clause) {
      std::cerr << "b2_scan_bench: the condition does not compile: " << text << "\n";
      return 1;
    }
    // As the listing and statistics commands do: a table's selection records
    // its name lookups on the first row and replays them on the others.
    machinery.conditions->request_replay(*clause);
    machinery.conditions->set_host_conditions(!interpreted);
    condition = std::make_unique<ClauseRowCondition>(*machinery.conditions, *clause);
  }
  RowCursor& cursor = engine.selections().cursor(0);
  long count = 0;
  if (engine.selections().open_selection(t.table, condition.get(), {}, cursor) == Opened::kRows) {
    FarPtr record;
    for (Fetch r; (r = engine.selections().fetch_next(cursor, &record)) != Fetch::kEnd;)
      if (r == Fetch::kRow) ++count;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  db.close_database();
  std::printf("%ld %.4f\n", count, seconds);
  return 0;
}
