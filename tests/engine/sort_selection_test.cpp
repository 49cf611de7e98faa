/*
 * Sorts selections through SelectionSorter and checks the row order, how the list was kept and
 * which temporary files remain in the test's directory. A test fills and opens the database with
 * make_rows, installs the sorter, and then calls open_selection with sort columns, which gathers
 * the qualifying rows and has them sorted. Row counts choose the path: 100 rows stay in memory,
 * 2000 need a file, 12000 need several runs and a merge. The other tests break the work off by an
 * abort, an exception or lack of memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/errors.h"
#include "base/little_endian.h"
#include "engine/sort/selection_sort.h"
#include "engine_fixture.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table ROWS\n"
    "  N INTEGER\n"
    "  CODE TEXT 12\n"
    "  GROUP INTEGER\n";

class SortSelectionTest : public EngineTest {
 protected:
  // Codes step by 62 modulo 97, the remainder of 7919: row 1 gets C62 and row 2 C27. The stored
  // order is therefore not the sorted one.
  void make_rows(int count) {
    std::ostringstream csv;
    csv << "N,CODE,GROUP\n";
    // Codes repeat (every 97th row has the same code) so equal keys occur.
    for (int i = 1; i <= count; ++i) csv << i << ",C" << ((i * 7919) % 97) << "," << (i % 3) << "\n";
    make_database("DB", kSchema, {{"ROWS", csv.str()}});
    ASSERT_TRUE(db().open_database("DB", 0));
  }
  struct Row {
    int32_t n;
    std::string code;
    int32_t group;
  };
  std::vector<Row> fetch_all(RowCursor& c) {
    std::vector<Row> out;
    FarPtr record;
    for (Fetch r; (r = sel().fetch_next(c, &record)) != Fetch::kEnd;) {
      if (r != Fetch::kRow) continue;
      Row row;
      // The data follows a 10-byte record header: N at 10, CODE at 14 and, 12 bytes on, GROUP at
      // 26.
      row.n = int32_t(mem_.read32(record.plus(10)));
      auto code = mem_.bytes(record.plus(14), 12);
      row.code.assign(code.begin(), code.end());
      while (!row.code.empty() && row.code.back() == ' ') row.code.pop_back();
      row.group = int32_t(mem_.read32(record.plus(26)));
      out.push_back(row);
    }
    return out;
  }
  size_t temp_files() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_)) n += e.path().extension() == ".$$$";
    return n;
  }
};

TEST_F(SortSelectionTest, SortsInMemoryInAFileOfItsOwnAndThroughMerges) {
  struct Case {
    int rows;
    bool list_file;  // the cursor reads its list from a temporary file
    bool merged;
  } cases[] = {{100, false, false}, {2000, true, false}, {12000, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    // Each case starts from a fresh fixture, because make_rows creates DB again. The previous
    // case's sorter and cursor have already gone out of scope with the loop body.
    TearDown();
    SetUp();
    make_rows(k.rows);
    SelectionSorter sorter(db(), sel(), [] { return false; });
    sorter.install();
    RowCursor c = sel().make_work_cursor();
    LambdaCondition all;
    all.test = [](const TableInfo&, FarPtr, int16_t) { return true; };
    const int16_t group = db().catalog().find_column("GROUP", 0).column;
    const int16_t code = db().catalog().find_column("CODE", 0).column;
    const std::vector<int16_t> columns = {group, code};
    // GROUP descending, then CODE ascending: equal pairs keep no order.
    ASSERT_EQ(sorter.open_sorted({{true, false}, {}}, [&] { return sel().open_selection(0, &all, columns, c); }), Opened::kRows);
    EXPECT_EQ(c.list.handle >= 0, k.list_file);
    EXPECT_EQ(sorter.runs_written() > 1, k.merged);
    // Four bytes lead the entry, followed by GROUP with 4 and CODE with 12.
    EXPECT_EQ(c.list.entry_size, 4 + 4 + 12);
    std::vector<Row> rows = fetch_all(c);
    ASSERT_EQ(rows.size(), size_t(k.rows));
    for (size_t i = 1; i < rows.size(); ++i) {
      const Row &a = rows[i - 1], &b = rows[i];
      ASSERT_TRUE(a.group > b.group || (a.group == b.group && a.code <= b.code)) << i;
    }
    // In the larger cases the cursor reads its list from a file until this point, so the files can
    // be counted only after closing it.
    sel().close_cursor(c);
    EXPECT_EQ(temp_files(), 0u);
    db().end_command(false);
  }
}

TEST_F(SortSelectionTest, AnAbortedSortLeavesTheCursorExhaustedAndNoFiles) {
  make_rows(12000);
  int asked = 0;
  // The first question already gets the answer to stop, so the abort comes at the earliest prompt.
  SelectionSorter sorter(db(), sel(), [&] { return ++asked == 1; });
  sorter.install();
  RowCursor c = sel().make_work_cursor();
  LambdaCondition all;
  all.test = [](const TableInfo&, FarPtr, int16_t) { return true; };
  const std::vector<int16_t> columns = {db().catalog().find_column("CODE", 0).column};
  sel().open_selection(0, &all, columns, c);
  EXPECT_TRUE(sorter.aborted());
  EXPECT_TRUE(c.exhausted());
  sel().close_cursor(c);
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(SortSelectionTest, AFailureWhileGatheringLeavesNoListFile) {
  // More rows than the list window holds, so the list has its file when the
  // condition fails.
  make_rows(2000);
  SelectionSorter sorter(db(), sel(), [] { return false; });
  sorter.install();
  RowCursor c = sel().make_work_cursor();
  LambdaCondition failing;
  failing.test = [n = 0](const TableInfo&, FarPtr, int16_t) mutable {
    if (++n == 1500) throw FatalError(1);
    return true;
  };
  const std::vector<int16_t> columns = {db().catalog().find_column("CODE", 0).column};
  // The cursor is not closed before the files are counted, so the failing open itself has to
  // remove the list file.
  EXPECT_THROW(sel().open_selection(0, &failing, columns, c), FatalError);
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(SortSelectionTest, ABufferTooSmallIsFatal) {
  make_rows(10);
  SelectionSorter sorter(db(), sel(), [] { return false; });
  sorter.install();
  RowCursor c = sel().make_work_cursor();
  LambdaCondition all;
  all.test = [](const TableInfo&, FarPtr, int16_t) { return true; };
  // Leave the arena less than the reserve and the smallest buffer.
  while (db().arena().free_bytes() > kSortArenaReserve + 100) db().arena().alloc(64);
  const std::vector<int16_t> columns = {db().catalog().find_column("CODE", 0).column};
  // The number matters as well as the throw, so the exception is caught here: the fatal error is
  // 58, while the reporter holds kBufferTooSmall as the cause.
  try {
    sel().open_selection(0, &all, columns, c);
    ADD_FAILURE() << "expected fatal error 58";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 58);
  }
  EXPECT_EQ(reporter_.last_error(), sorterr::kBufferTooSmall);
  EXPECT_EQ(temp_files(), 0u);
}

}  // namespace
}  // namespace marlin::testing
