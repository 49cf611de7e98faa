/*
 * Opens selections over small databases and checks which rows their cursors deliver, in what order
 * and with what reported errors. Each test builds its database from CSV text and opens it before
 * using sel(); tests that need deleted or damaged rows change the files between those two steps.
 * Rows are told apart by N, which counts from 1. Cursors are numbered from 0 in cursor(), but from
 * 1 in reset_cursor, reread_current and the byte form of a table reference.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/errors.h"
#include "base/little_endian.h"
#include "engine_fixture.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table NUMBERS\n"
    "  N INTEGER\n"
    "  NAME TEXT 6\n"
    "table NONE\n"
    "  X INTEGER\n";

std::string numbers_csv(int count) {
  std::ostringstream out;
  out << "N,NAME\n";
  for (int i = 1; i <= count; ++i) out << i << ",n" << i << "\n";
  return out.str();
}

class SelectionTest : public EngineTest {
 protected:
  // The N of a delivered record.
  int32_t n_of(FarPtr record) { return int32_t(mem_.read32(record.plus(10))); }
  // Drains the cursor from where it stands, so a row fetched earlier is not in the result. Results
  // other than kRow are passed over, and only kEnd stops the loop.
  std::vector<int32_t> fetch_all(RowCursor& c) {
    std::vector<int32_t> out;
    FarPtr record;
    for (Fetch r; (r = sel().fetch_next(c, &record)) != Fetch::kEnd;)
      if (r == Fetch::kRow) out.push_back(n_of(record));
    return out;
  }
  // The condition is handed the row's data without the 10-byte record header, so N is read at
  // offset 0 here but at offset 10 in n_of. The lambda captures this, so the condition must not
  // outlive the fixture.
  LambdaCondition n_where(std::function<bool(int32_t)> test) {
    LambdaCondition c;
    c.test = [this, test](const TableInfo&, FarPtr data, int16_t) { return test(int32_t(mem_.read32(data))); };
    return c;
  }
};

TEST_F(SelectionTest, SequentialWithAndWithoutCondition) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(10)}});
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor& c = sel().cursor(0);
  ASSERT_EQ(sel().open_selection(0, nullptr, {}, c), Opened::kRows);
  EXPECT_EQ(fetch_all(c), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(sel().fetch_next(c, nullptr), Fetch::kEnd);

  auto even = n_where([](int32_t n) { return n % 2 == 0; });
  ASSERT_EQ(sel().open_selection(0, &even, {}, c), Opened::kRows);
  EXPECT_EQ(fetch_all(c), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(even.evaluated, 10);  // the first qualifying row is not tested twice

  auto none = n_where([](int32_t) { return false; });
  EXPECT_EQ(sel().open_selection(0, &none, {}, c), Opened::kNoRows);
  EXPECT_EQ(reporter_.last_error(), 2059);
  EXPECT_TRUE(c.exhausted());
  // Table 1 is NONE, the second table of kSchema, which was given no CSV. With no rows at all the
  // error is 406, not the 2059 reported when a condition turns every row down.
  EXPECT_EQ(sel().open_selection(1, nullptr, {}, c), Opened::kNoRows);
  EXPECT_EQ(reporter_.last_error(), 406);  // an empty table
}

TEST_F(SelectionTest, ScanOfACursorsTable) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(300)}});
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor& c = sel().cursor(0);
  ASSERT_EQ(sel().open_selection(0, nullptr, {}, c), Opened::kRows);
  TableInfo t = db().catalog().get_table_info(0);
  for (bool deferred : {false, true}) {
    RowBuffer buf;
    buf.data = db().arena().alloc(dbfile::kWindowBytes);
    sel().start_scan(buf, t, c, deferred);
    int32_t expect = 1;
    for (WindowRecord r; (r = db().rows().next_row_in_scan(buf, t.last_row)).status != WindowStatus::kNone; ++expect)
      ASSERT_EQ(int32_t(mem_.read32(r.data())), expect);
    // expect starts at 1 and grows once per record, so 300 rows leave it at 301; a scan that ends
    // early leaves it lower.
    EXPECT_EQ(expect, 301) << deferred;
  }
  c.list.remaining = -1;  // an exhausted cursor starts nothing
  RowBuffer untouched;
  sel().start_scan(untouched, t, c, false);
  EXPECT_EQ(untouched.current, -1);
}

TEST_F(SelectionTest, DeletedRowsAreSkippedAndRereadNoticesThem) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(5)}});
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store) << why;
  // Two of the five rows are deleted in the stored files before the engine opens them, so the
  // first fetch has to pass over N 1 and deliver 2.
  ASSERT_EQ(kdf::delete_rows(*store, "NUMBERS", {1, 3}, &why), 2) << why;
  ASSERT_TRUE(store->write(host("DB"), &why));
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor& c = sel().cursor(1);
  ASSERT_EQ(sel().open_selection(0, nullptr, {}, c), Opened::kRows);
  FarPtr record;
  ASSERT_EQ(sel().fetch_next(c, &record), Fetch::kRow);
  EXPECT_EQ(n_of(record), 2);
  std::vector<uint8_t> buffer(dbfile::kRowReadBuffer);
  // Number 2 means cursor(1), the one just fetched from. The buffer receives the whole record,
  // header included, so N lies at byte 10.
  EXPECT_TRUE(sel().reread_current(2, buffer));
  EXPECT_EQ(le32(&buffer[10]), 2u);
  EXPECT_EQ(fetch_all(c), (std::vector<int32_t>{4, 5}));
  EXPECT_FALSE(sel().reread_current(1, buffer));  // a free cursor
}

TEST_F(SelectionTest, RowListsSpillAtTheChunkSize) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(2100)}});
  ASSERT_TRUE(db().open_database("DB", 0));
  const int16_t sort_by_n[] = {0};
  struct Case {
    int32_t selected;
    bool file;
  } cases[] = {{1025, false}, {1026, true}, {2052, true}, {2053, true}};
  // 1025 is the largest list here that stays in memory and 1026 the smallest that needs a file;
  // 2052 is twice 1026, and 2053 goes one past that. Rows are stored in ascending N, so the
  // expected order is the same whether or not the list is sorted.
  for (const Case& k : cases) {
    auto first_k = n_where([&](int32_t n) { return n <= k.selected; });
    RowCursor& c = sel().cursor(2);
    ASSERT_EQ(sel().open_selection(0, &first_k, sort_by_n, c), Opened::kRows);
    EXPECT_EQ(c.list.handle >= 0, k.file) << k.selected;
    std::string temp = c.list.file_name;
    std::vector<int32_t> got = fetch_all(c);
    ASSERT_EQ(got.size(), size_t(k.selected));
    for (int32_t i = 0; i < k.selected; ++i) ASSERT_EQ(got[size_t(i)], i + 1) << k.selected;
    sel().reset_cursor(3);
    if (k.file) EXPECT_FALSE(std::filesystem::exists(host(temp))) << "the temporary file stays behind";
  }
}

TEST_F(SelectionTest, TableReferencesByNameAndCursor) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(3)}});
  ASSERT_TRUE(db().open_database("DB", 0));
  auto ref = [&](std::vector<uint8_t> bytes) { return sel().resolve_table_ref(bytes); };
  TableRef r = ref({'n', 'o', 'n', 'e'});
  EXPECT_EQ(r.kind, TableKind::kTable);
  EXPECT_EQ(r.table, 1);
  EXPECT_EQ(r.cursor_index, -1);
  EXPECT_EQ(ref({'M', 'I', 'S', 'S', 'I', 'N', 'G', 'X', 'Y'}).kind, TableKind::kNone);
  EXPECT_EQ(reporter_.last_error(), 2038);
  EXPECT_EQ(reporter_.parameters[0], "MISSINGX");
  EXPECT_EQ(ref({0xFF, 0xFF, 0xFF, 0x7F}).kind, TableKind::kNone);
  EXPECT_EQ(reporter_.last_error(), 2037);
  // A zero byte followed by 2 refers to cursor(1). It is refused with 493 while that cursor has no
  // open selection; the same bytes resolve to table 0 once open_selection has run.
  EXPECT_EQ(ref({0, 2}).kind, TableKind::kNone);
  EXPECT_EQ(reporter_.last_error(), 493);
  ASSERT_EQ(sel().open_selection(0, nullptr, {}, sel().cursor(1)), Opened::kRows);
  r = ref({0, 2});
  EXPECT_EQ(r.kind, TableKind::kTable);
  EXPECT_EQ(r.table, 0);
  EXPECT_EQ(r.cursor_index, 1);
  EXPECT_FALSE(sel().reset_cursor(4));
  EXPECT_EQ(reporter_.last_error(), 493);

  // #2 is the second column by position and gives the zero-based index 1, while an unknown name
  // gives nullopt.
  EXPECT_EQ(sel().resolve_column_ref(std::vector<uint8_t>{'#', '2'}, 0), 1);
  EXPECT_EQ(sel().resolve_column_ref(std::vector<uint8_t>{'Q'}, 0), std::nullopt);
  EXPECT_EQ(reporter_.last_error(), 94);
  EXPECT_EQ(reporter_.parameters[1], "NUMBERS");
}

TEST_F(SelectionTest, RowSourceOfTheDisplayCommand) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(3)}});
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor work = sel().make_work_cursor();
  RowSource source;
  TableRef by_name{TableKind::kTable, 0, -1};
  ASSERT_EQ(sel().open_row_source(by_name, nullptr, {}, &work, source), Opened::kRows);
  // first_source_row does not use up the row: the loop below still receives 1, 2 and 3.
  EXPECT_EQ(sel().first_source_row(source), SourceRow::kRow);
  std::vector<int32_t> got;
  FarPtr record;
  while (sel().next_source_row(source, &record) == SourceRow::kRow) got.push_back(n_of(record));
  EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));
  sel().close_row_source(source);

  // A cursor reference delivers that cursor's current row once.
  RowCursor& c = sel().cursor(0);
  ASSERT_EQ(sel().open_selection(0, nullptr, {}, c), Opened::kRows);
  ASSERT_EQ(sel().fetch_next(c, &record), Fetch::kRow);
  ASSERT_EQ(sel().fetch_next(c, &record), Fetch::kRow);
  TableRef by_cursor{TableKind::kTable, 0, 0};
  // No work cursor is passed when the reference names a cursor. Two fetches left that cursor on
  // row 2, so the source yields 2 and then kEnd, not row 3.
  ASSERT_EQ(sel().open_row_source(by_cursor, nullptr, {}, nullptr, source), Opened::kRows);
  EXPECT_EQ(sel().first_source_row(source), SourceRow::kRow);
  ASSERT_EQ(sel().next_source_row(source, &record), SourceRow::kRow);
  EXPECT_EQ(n_of(record), 2);
  EXPECT_EQ(sel().next_source_row(source, &record), SourceRow::kEnd);
  db().end_command(false);
}

TEST_F(SelectionTest, SavedCursorGoesOnWhereItStood) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(6)}});
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor& c = sel().cursor(0);
  ASSERT_EQ(sel().open_selection(0, nullptr, {}, c), Opened::kRows);
  FarPtr record;
  sel().fetch_next(c, &record);
  sel().fetch_next(c, &record);
  // Saved after rows 1 and 2. Draining c then moves it to the end, and restore_current must bring
  // it back so that rows 3 to 6 come a second time.
  auto copy = sel().save_cursor(c);
  EXPECT_TRUE(copy.state.must_reread);
  EXPECT_EQ(copy.state.position, c.position);
  EXPECT_EQ(fetch_all(c), (std::vector<int32_t>{3, 4, 5, 6}));
  sel().restore_current(c, copy);
  EXPECT_EQ(fetch_all(c), (std::vector<int32_t>{3, 4, 5, 6}));
}

TEST_F(SelectionTest, FetchCopyRefusesABadRecordLength) {
  make_database("DB", kSchema, {{"NUMBERS", numbers_csv(2)}});
  std::vector<uint8_t> rows = read_host("DB2.kdf");
  // Bytes 0 to 7 of a record are its two links and bytes 8 and 9 its length, so the chain to the
  // second row stays whole.
  put_le16(&rows[8], 0);  // the first row's length 0: not a live row
  write_host("DB2.kdf", rows);
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor& c = sel().cursor(0);
  FarPtr dest{*mem_.allocate_bytes(dbfile::kRowReadBuffer), 0};
  const int16_t sort[] = {0};
  auto all = n_where([](int32_t) { return true; });
  ASSERT_EQ(sel().open_selection(0, &all, sort, c), Opened::kRows);
  EXPECT_EQ(sel().fetch_next_copy(c, dest), Fetch::kRow);  // the empty row was never selected
  EXPECT_EQ(mem_.read32(dest.plus(10)), 2u);
}

}  // namespace
}  // namespace marlin::testing
