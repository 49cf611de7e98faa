#include <gtest/gtest.h>

#include <vector>

#include "base/little_endian.h"
#include "engine/row_reader.h"

namespace marlin {
namespace {

// A row file built record by record: each record's data is filled with its
// own number, so a test can tell which record a pointer shows.
struct RowFileBuilder {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> positions;

  int32_t add(int length, uint8_t mark) {
    int32_t pos = int32_t(bytes.size()) + 1;
    bytes.resize(bytes.size() + 10 + size_t(std::abs(length)), mark);
    put_le16(&bytes[size_t(pos - 1) + 8], uint16_t(int16_t(length)));
    positions.push_back(pos);
    return pos;
  }
  // Links the records in the given order (next and previous).
  void chain(const std::vector<int32_t>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
      put_le32(&bytes[size_t(order[i] - 1)], i + 1 < order.size() ? uint32_t(order[i + 1]) : 0u);
      put_le32(&bytes[size_t(order[i] - 1) + 4], i > 0 ? uint32_t(order[i - 1]) : 0u);
    }
  }
  void set_next(int32_t pos, int32_t next) { put_le32(&bytes[size_t(pos - 1)], uint32_t(next)); }
};

class RowScan : public ::testing::Test {
 protected:
  void SetUp() override { buf.data = FarPtr{*mem.allocate_bytes(dbfile::kWindowBytes), 0}; }

  // Scans first..last and returns (mark, live) of every record seen.
  std::vector<std::pair<int, bool>> scan(RowReader& reader, int32_t first, int32_t last, bool* damaged) {
    std::vector<std::pair<int, bool>> seen;
    reader.start_scan(buf, first, last, 8);
    for (int guard = 0; guard < 10000; ++guard) {
      WindowRecord r = reader.next_row_in_scan(buf, last, damaged);
      if (r.status == WindowStatus::kNone) break;
      int length = std::abs(int(r.length));
      // The whole record is readable through the window.
      auto data = mem.bytes(r.data(), uint32_t(length));
      seen.emplace_back(data[0], r.status == WindowStatus::kLive);
      EXPECT_EQ(data[size_t(length - 1)], data[0]);
    }
    return seen;
  }

  AddressSpace mem;
  RowBuffer buf;
};

TEST_F(RowScan, WalksTheChainAcrossBlockAndWindowBoundaries) {
  RowFileBuilder f;
  // Table A: records of many sizes, interleaved with table B, so that
  // records straddle 512-byte blocks and the 5120-byte window, and one is of
  // the largest length.
  std::vector<int32_t> a, b;
  int lengths[] = {8, 500, 503, 4096, 8, 1200, 700, 8, 3000, 8, 8, 2000};
  for (int i = 0; i < 12; ++i) {
    a.push_back(f.add(i == 4 || i == 9 ? -lengths[i] : lengths[i], uint8_t(i + 1)));
    b.push_back(f.add(30, uint8_t(100 + i)));
  }
  f.chain(a);
  f.chain(b);
  MemoryFileBytes file(f.bytes);
  RowReader reader(mem, file);
  bool damaged = false;
  auto seen = scan(reader, a.front(), a.back(), &damaged);
  EXPECT_FALSE(damaged);
  ASSERT_EQ(seen.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(seen[size_t(i)].first, i + 1);
    EXPECT_EQ(seen[size_t(i)].second, i != 4 && i != 9) << i;
  }
  // A last position below the real end stops the walk there (rows appended
  // after the scan began are not visited).
  EXPECT_EQ(scan(reader, a.front(), a[5], &damaged).size(), 6u);
}

TEST_F(RowScan, EmptyTableYieldsNothing) {
  MemoryFileBytes file({});
  RowReader reader(mem, file);
  reader.start_scan(buf, 0, 0, 8);
  EXPECT_EQ(buf.current, -1);
  EXPECT_EQ(reader.next_row_in_scan(buf, 0).status, WindowStatus::kNone);
}

TEST_F(RowScan, DamagedChainsEndTheScan) {
  struct Case {
    const char* what;
    std::function<void(RowFileBuilder&)> damage;
    size_t rows_before_end;
  } cases[] = {
      {"a link back to itself", [](RowFileBuilder& f) { f.set_next(f.positions[1], f.positions[1]); }, 2},
      {"a link backwards", [](RowFileBuilder& f) { f.set_next(f.positions[2], f.positions[0]); }, 3},
      {"a link beyond the file", [](RowFileBuilder& f) { f.set_next(f.positions[1], int32_t(f.bytes.size()) + 100); }, 2},
      {"a length beyond 4096", [](RowFileBuilder& f) { put_le16(&f.bytes[size_t(f.positions[2] - 1) + 8], 5000); }, 2},
      {"a deleted length beyond 4096",
       [](RowFileBuilder& f) { put_le16(&f.bytes[size_t(f.positions[2] - 1) + 8], uint16_t(int16_t(-4097))); }, 2},
      {"the most negative length",
       [](RowFileBuilder& f) { put_le16(&f.bytes[size_t(f.positions[1] - 1) + 8], 0x8000); }, 1},
      {"a record cut by the file end", [](RowFileBuilder& f) { f.bytes.resize(f.bytes.size() - 3); }, 3},
      // Links that lead forward to the wrong record: its previous link says
      // where it belongs.
      {"a link forward past a record", [](RowFileBuilder& f) { f.set_next(f.positions[0], f.positions[2]); }, 1},
      {"a first row that has a previous row",
       [](RowFileBuilder& f) { put_le32(&f.bytes[size_t(f.positions[0] - 1) + 4], uint32_t(f.positions[3])); }, 0},
  };
  for (const Case& c : cases) {
    RowFileBuilder f;
    for (int i = 0; i < 4; ++i) f.add(600, uint8_t(i + 1));
    f.chain(f.positions);
    c.damage(f);
    MemoryFileBytes file(f.bytes);
    RowReader reader(mem, file);
    bool damaged = false;
    // The last position allows everything, as a damaged catalog might.
    reader.start_scan(buf, f.positions[0], INT32_MAX, 600, true);
    size_t rows = 0;
    for (int guard = 0; guard < 100 && reader.next_row_in_scan(buf, INT32_MAX, &damaged).status != WindowStatus::kNone;
         ++guard)
      ++rows;
    EXPECT_EQ(rows, c.rows_before_end) << c.what;
    EXPECT_TRUE(damaged) << c.what;
  }
}

TEST_F(RowScan, RandomAccessReloadsAtTheRecordsOwnBoundary) {
  RowFileBuilder f;
  f.add(5000 - 10 - 10, 1);                 // up to position 4980
  int32_t straddling = f.add(1000, 2);      // starts in the first window, ends beyond it
  MemoryFileBytes file(f.bytes);
  RowReader reader(mem, file);
  reader.load_window(buf, 1);
  EXPECT_EQ(buf.end, 5120);
  WindowRecord r = reader.row_at_through_window(buf, straddling);
  ASSERT_EQ(r.status, WindowStatus::kLive);
  EXPECT_EQ(buf.start, ((straddling - 1) / 512) * 512 + 1);
  EXPECT_EQ(mem.read8(r.data().plus(999)), 2);
  EXPECT_EQ(reader.row_at_through_window(buf, int32_t(f.bytes.size()) + 1).status, WindowStatus::kNone);
}

TEST_F(RowScan, LiveRowLookups) {
  RowFileBuilder f;
  int32_t deleted = f.add(-20, 1), empty = f.add(0, 2), live = f.add(20, 3), last_deleted = f.add(-20, 4);
  f.chain({deleted, empty, live, last_deleted});
  MemoryFileBytes file(f.bytes);
  RowReader reader(mem, file);
  std::vector<uint8_t> b(dbfile::kRowReadBuffer);
  EXPECT_EQ(reader.read_record(live, b), RecordKind::kLive);
  EXPECT_EQ(reader.read_record(empty, b), RecordKind::kEmpty);
  EXPECT_EQ(reader.read_record(deleted, b), RecordKind::kDeleted);
  EXPECT_EQ(reader.read_live_row_from(deleted, b, false), LiveRow::kAfterDeleted);  // not the asked one
  EXPECT_EQ(b[10], 3);
  EXPECT_EQ(reader.read_live_row_from(deleted, b, true), LiveRow::kLive);
  EXPECT_EQ(reader.read_live_row_from(empty, b, false), LiveRow::kAfterEmpty);
  EXPECT_EQ(reader.read_live_row_from(last_deleted, b, true), LiveRow::kNone);  // the chain ends first
  EXPECT_EQ(le16s(&b[8]), -1);

  TableInfo t;
  t.first_row = deleted;
  t.last_row = last_deleted;
  EXPECT_EQ(reader.first_live_row(t), live);
  t.last_row = empty;  // the live row lies beyond the table's end
  EXPECT_EQ(reader.first_live_row(t), 0);

  // A first-row position that leads into the middle of a chain (another
  // table's rows) is damage, not a table that starts there.
  bool damaged = false;
  t.first_row = live;
  t.last_row = last_deleted;
  EXPECT_EQ(reader.first_live_row(t, &damaged), 0);
  EXPECT_TRUE(damaged);
}

}  // namespace
}  // namespace marlin
