// B2, the engine's side: counts the rows of table T of a database that
// satisfy a condition (column N modulo 7 equal to 3), or all of them with
// --all, through a row cursor as the listing commands read rows. Prints the
// count and the time the selection took.
//
//   b2_scan_bench DATABASE [--all]      (DATABASE: host path without 1.kdf)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "engine/engine.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace {

using namespace marlin;

struct QuietReporter final : EngineReporter {
  void set_pending_error(int16_t code) override { last = code; }
  void set_message_parameter(std::string_view, int) override {}
  void warn_no_rows_satisfy() override {}
  void notice_end_of_data() override {}
  void notice_database_exists() override {}
  void warn_read_only() override {}
  void show_text(std::string_view) override {}
  int16_t last = 0;
};

// The condition the benchmark asks, written directly in C++ as the
// condition machinery's compiled code would decide it.
struct NModulo7 final : RowCondition {
  AddressSpace& mem;
  uint16_t offset;
  explicit NModulo7(AddressSpace& m, uint16_t off) : mem(m), offset(off) {}
  int evaluate(const TableInfo&, FarPtr data, int16_t length, int32_t& ordinal) override {
    if (length < offset + 4) return 0;
    int32_t n = int32_t(mem.read32(data.plus(offset)));
    if (n == 0x7FFFFFFF || n % 7 != 3) return 0;
    ++ordinal;
    return 1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: b2_scan_bench DATABASE [--all]\n";
    return 1;
  }
  bool all = argc > 2 && std::string(argv[2]) == "--all";
  std::string host = std::filesystem::absolute(argv[1]).string();
  platform::DriveMap drives;  // C: is the host's root
  platform::DosPaths paths(drives, std::filesystem::current_path().string());
  platform::DosFiles files(paths);
  auto dos = paths.to_dos(host);
  if (!dos) return 1;
  AddressSpace mem;
  Settings settings;
  QuietReporter reporter;
  EngineMemory memory(mem);
  memory.split_memory(42000, 0);
  Engine engine(mem, files, paths, settings, reporter);
  engine.attach_memory(memory);
  Database& db = engine.database();
  if (db.OpenDatabase(*dos, 1) != 0) {
    std::cerr << "b2_scan_bench: cannot open " << *dos << " (ErrorCode " << reporter.last << ")\n";
    return 1;
  }
  TableLookup t = db.catalog().FindTable("T");
  ColumnLookup n = db.catalog().FindColumn("N", t.table);
  if (t.kind != TableKind::kTable || !n.found) return 1;
  NModulo7 condition(mem, db.catalog().GetColumnInfo(n.column).offset);

  auto start = std::chrono::steady_clock::now();
  RowCursor& cursor = engine.selections().cursor(0);
  long count = 0;
  if (engine.selections().OpenSelection(t.table, all ? nullptr : &condition, {}, cursor) == 0) {
    FarPtr record;
    for (int r; (r = engine.selections().FetchNext(cursor, &record)) != -1;)
      if (r == 1) ++count;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  db.CloseDatabase();
  std::printf("%ld %.4f\n", count, seconds);
  return 0;
}
