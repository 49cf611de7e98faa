// Any bytes as a catalog file followed by a row file: the catalog is refused
// or installed whole, and every table of an installed one is read to an end
// through the row windows, in a bounded number of steps, without reading
// outside a buffer. The same files are then opened as a database and every
// table is selected through a row cursor: plainly, with a condition and sort
// columns (a gathered list), and as COUNT = LAST.
//
// Input: a 16-bit length n, n bytes of catalog file, then the row file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "engine/catalog.h"
#include "engine/compare_slots.h"
#include "engine/engine.h"
#include "engine/row_reader.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace {

using namespace marlin;

void read_tables(const Catalog& cat, std::vector<uint8_t> rows) {
  static AddressSpace mem;
  static FarPtr window{*mem.allocate_bytes(dbfile::kWindowBytes), 0};
  const size_t row_bytes = rows.size();
  MemoryFileBytes file(std::move(rows));
  RowReader reader(mem, file);
  for (int t = 0; t < cat.table_count(); ++t) {
    TableInfo info = cat.get_table_info(int16_t(t));
    if (cat.find_table(std::span<const uint8_t>(info.name)).table > t) std::abort();
    std::vector<ColumnInfo> columns;
    for (int k = 0; k < info.column_count; ++k) {
      ColumnInfo c = cat.get_column_info(cat.table_column(int16_t(t), k));
      if (c.offset + c.size > dbfile::kMaxRowLength) std::abort();
      columns.push_back(c);
    }
    RowBuffer buf;
    buf.data = window;
    reader.start_scan(buf, info.first_row, info.last_row, cat.fixed_row_size(int16_t(t)));
    // Each step moves forward by at least one byte of the file.
    size_t steps = 0;
    std::vector<uint8_t> previous;
    for (;;) {
      WindowRecord r = reader.next_row_in_scan(buf, info.last_row);
      if (r.status == WindowStatus::kNone) break;
      if (++steps > row_bytes + 1) std::abort();
      uint32_t length = uint32_t(r.length < 0 ? -r.length : r.length);
      auto data = mem.bytes(r.data(), length);
      std::vector<uint8_t> row(data.begin(), data.end());
      for (const ColumnInfo& c : columns) {
        if (c.offset + c.size > row.size() || c.offset + c.size > previous.size()) continue;
        std::span<const uint8_t> a(row.data() + c.offset, c.size), b(previous.data() + c.offset, c.size);
        int order = compare_slots(c.type, a, b);
        if (order < 0 || order > 2) std::abort();
      }
      previous = std::move(row);
    }
    std::vector<uint8_t> b(dbfile::kRowReadBuffer);
    reader.first_live_row(info);
    if (info.first_row > 0) reader.read_live_row_from(info.first_row, b, true, info.last_row);
  }
}

// Accepts every other row it is asked about; `count_last` marks it COUNT = LAST.
struct AlternateRows final : RowCondition {
  bool count_last = false;
  int calls = 0;
  RowVerdict evaluate(const TableInfo&, FarPtr, int16_t, int32_t& ordinal) override {
    if (++calls % 2) return RowVerdict::kRejected;
    ++ordinal;
    return RowVerdict::kAccepted;
  }
  int32_t remaining_rows() const override { return count_last ? kCountLast : kNoRowLimit; }
};

// One engine for the whole run, on a scratch directory of its own.
struct EngineRig {
  EngineRig() {
    std::random_device rd;
    root = std::filesystem::temp_directory_path() / ("marlin-fuzz-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root);
    platform::DriveMap m;
    m.map('D', root.string());
    paths = std::make_unique<platform::DosPaths>(m, root.string());
    files = std::make_unique<platform::DosFiles>(*paths);
    memory = std::make_unique<EngineMemory>(mem);
    memory->split_memory(42000, 0);
    engine = std::make_unique<Engine>(mem, *files, *paths, settings, reporter);
    engine->attach_memory(*memory);
  }
  // The scratch directory goes with the rig at the end of the run.
  ~EngineRig() {
    engine.reset();
    memory.reset();
    files.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void put(const char* name, std::span<const uint8_t> bytes) const {
    std::ofstream(root / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::filesystem::path root;
  AddressSpace mem;
  Settings settings;
  SilentEngineReporter reporter;
  std::unique_ptr<platform::DosPaths> paths;
  std::unique_ptr<platform::DosFiles> files;
  std::unique_ptr<EngineMemory> memory;
  std::unique_ptr<Engine> engine;
};

// Delivers what the cursor gives, in at most `bound` fetches.
void drain(Selections& sel, RowCursor& c, size_t bound) {
  FarPtr record;
  for (size_t steps = 0; sel.fetch_next(c, &record) != Fetch::kEnd;)
    if (++steps > bound) std::abort();
}

void select_through_engine(std::span<const uint8_t> catalog, std::span<const uint8_t> rows) {
  static EngineRig rig;
  rig.put("F1.kdf", catalog);
  rig.put("F2.kdf", rows);
  rig.put("F3.kdf", {});
  Database& db = rig.engine->database();
  Selections& sel = rig.engine->selections();
  if (!db.open_database("D:\\F", 1)) return;
  const size_t bound = rows.size() + 2;
  std::vector<uint8_t> buffer(dbfile::kRowReadBuffer);
  for (int16_t t = 0; t < db.catalog().table_count(); ++t) {
    RowCursor& c = sel.cursor(0);
    sel.open_selection(t, nullptr, {}, c);
    drain(sel, c, bound);
    sel.reread_current(1, buffer);
    AlternateRows every_other;
    const int16_t sort_column = 0;
    sel.open_selection(t, &every_other, std::span<const int16_t>(&sort_column, 1), c);
    drain(sel, c, bound);
    AlternateRows last;
    last.count_last = true;
    sel.open_selection(t, &last, {}, c);
    drain(sel, c, bound);
    db.end_command(false);
  }
  db.close_database();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t n = std::min<size_t>(le16(data), size - 2);
  std::span<const uint8_t> catalog(data + 2, n);
  auto cat = parse_catalog_file(catalog);
  if (!cat) return 0;
  read_tables(*cat, std::vector<uint8_t>(data + 2 + n, data + size));
  select_through_engine(catalog, std::span<const uint8_t>(data + 2 + n, data + size));
  return 0;
}
