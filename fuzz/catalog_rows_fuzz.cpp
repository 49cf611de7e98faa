// Any bytes as a catalog file followed by a row file: the catalog is refused
// or installed whole, and every table of an installed one is read to an end
// through the row windows, in a bounded number of steps, without reading
// outside a buffer.
//
// Input: a 16-bit length n, n bytes of catalog file, then the row file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/little_endian.h"
#include "engine/catalog.h"
#include "engine/compare_slots.h"
#include "engine/row_reader.h"

namespace {

using namespace marlin;

void read_tables(const Catalog& cat, std::vector<uint8_t> rows) {
  static AddressSpace mem;
  static FarPtr window{*mem.allocate_bytes(dbfile::kWindowBytes), 0};
  const size_t row_bytes = rows.size();
  MemoryFileBytes file(std::move(rows));
  RowReader reader(mem, file);
  for (int t = 0; t < cat.table_count(); ++t) {
    TableInfo info = cat.GetTableInfo(int16_t(t));
    if (cat.FindTable(std::span<const uint8_t>(info.name)).table > t) std::abort();
    std::vector<ColumnInfo> columns;
    for (int k = 0; k < info.column_count; ++k) {
      ColumnInfo c = cat.GetColumnInfo(cat.table_column(int16_t(t), k));
      if (c.offset + c.size > dbfile::kMaxRowLength) std::abort();
      columns.push_back(c);
    }
    RowBuffer buf;
    buf.data = window;
    reader.StartScan(buf, info.first_row, info.last_row, cat.FixedRowSize(int16_t(t)));
    // Each step moves forward by at least one byte of the file.
    size_t steps = 0;
    std::vector<uint8_t> previous;
    for (;;) {
      WindowRecord r = reader.NextRowInScan(buf, info.last_row);
      if (r.status < 0) break;
      if (++steps > row_bytes + 1) std::abort();
      uint32_t length = uint32_t(r.length < 0 ? -r.length : r.length);
      auto data = mem.bytes(r.data(), length);
      std::vector<uint8_t> row(data.begin(), data.end());
      for (const ColumnInfo& c : columns) {
        if (c.offset + c.size > row.size() || c.offset + c.size > previous.size()) continue;
        std::span<const uint8_t> a(row.data() + c.offset, c.size), b(previous.data() + c.offset, c.size);
        int order = CompareSlots(c.type, a, b);
        if (order < 0 || order > 2) std::abort();
      }
      previous = std::move(row);
    }
    std::vector<uint8_t> b(dbfile::kRowReadBuffer);
    reader.FirstLiveRow(info);
    if (info.first_row > 0) reader.ReadLiveRowFrom(info.first_row, b, true, info.last_row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t n = std::min<size_t>(le16(data), size - 2);
  std::span<const uint8_t> catalog(data + 2, n);
  auto cat = parse_catalog_file(catalog);
  if (!cat) return 0;
  read_tables(*cat, std::vector<uint8_t>(data + 2 + n, data + size));
  return 0;
}
