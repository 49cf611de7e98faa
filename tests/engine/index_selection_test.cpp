// Selections through indexes: the rows an index condition names, tested
// against the whole condition, give what a scan gives; index-ordered
// delivery only where the index order is the sort's; a damaged index ends
// the selection with ErrorCode 7.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/little_endian.h"
#include "conditions_fixture.h"
#include "engine/compare_slots.h"
#include "engine/index/index_pages.h"
#include "tools/kdf/check.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table T\n"
    "  N INTEGER\n"
    "  S TEXT 8\n"
    "  C TEXT 2\n"
    "  R REAL\n"
    "  P INTEGER\n"
    "  M CURRENCY\n"
    "  D DOUBLE\n"
    "  W DATE\n"
    "index T N\n"
    "index T S\n"
    "index T C\n"
    "index T R\n"
    "index T M\n"
    "index T D\n"
    "index T W\n";

std::string rows_csv(int n) {
  const char* texts[] = {"ABCDEF", "ABEDCF", "Smith", "SMITH", "abc", "zz", "Null", ""};
  std::string csv = "N,S,C,R,P,M,D,W\n";
  for (int i = 0; i < n; ++i) {
    std::string number = i % 50 == 7 ? "" : std::to_string(i % 97 - 20);
    const char* shorts[] = {"a", "b", "zz", "c", "d"};
    std::string c = i % 3 == 0 ? "" : shorts[i % 5];
    // Money with cents that single precision cannot tell apart above a
    // hundred thousand, doubles sharing their high word, dates of one month.
    std::string money = i % 11 == 0 ? "" : std::to_string(100000 + i % 13) + "." + std::to_string(10 + i % 7);
    std::string dbl = "-" + std::to_string(1 + i % 3) + ".00000000" + std::to_string(i % 9);
    std::string date = "01/" + std::to_string(1 + i % 28) + "/88";
    csv += number + "," + texts[i % 8] + "," + c + "," + std::to_string((i % 41) - 20) + ".5," + std::to_string(i) +
           "," + money + "," + dbl + "," + date + "\n";
  }
  return csv;
}

class IndexSelection : public ConditionsTest {
 protected:
  void SetUp() override {
    ConditionsTest::SetUp();
    open(kSchema, {{"T", rows_csv(3000)}});
  }
  // The P column (the row's number) of the rows delivered, in order.
  std::vector<int32_t> numbers(const std::string& text, bool through_index, int* evaluations) {
    use_index = through_index;
    auto clause = prepare(text, "T");
    if (!clause) return {-999};
    struct Numbers final : RowCondition {
      ClauseRowCondition inner;
      bool through;
      int* count;
      Numbers(ConditionEngine& e, WhereClause& c, bool t, int* n) : inner(e, c), through(t), count(n) {}
      RowVerdict evaluate(const TableInfo& t, FarPtr d, int16_t l, int32_t& o) override {
        ++*count;
        return inner.evaluate(t, d, l, o);
      }
      int32_t remaining_rows() const override { return inner.remaining_rows(); }
      IndexUse index_use() const override { return through ? inner.index_use() : IndexUse{}; }
    } condition(*engine, *clause, through_index, evaluations);
    const uint32_t mark = db().arena().mark();
    RowCursor cursor = sel().make_work_cursor();
    std::vector<int32_t> out;
    if (sel().open_selection(table_number("T"), &condition, {}, cursor) == Opened::kRows) {
      FarPtr record;
      for (Fetch r; (r = sel().fetch_next(cursor, &record)) != Fetch::kEnd;)
        if (r == Fetch::kRow) out.push_back(int32_t(mem_.read32(record.plus(10 + 20))));
    }
    sel().close_cursor(cursor);
    db().arena().release(mark);
    return out;
  }
  int16_t column(const char* name) { return db().catalog().find_column(std::string_view(name), table_number("T")).column; }
};

TEST_F(IndexSelection, IndexedAndScannedRunsGiveTheSameRows) {
  struct Case {
    const char* condition;
    const char* index;  // the column the analysis chooses
  } cases[] = {
      {"N = 5", "N"},
      {"N = -20", "N"},
      {"N = 5 AND S = Smith", "N"},
      {"N BET 10 AND 12", "N"},
      {"N BET 12 AND 10", "N"},
      {"N FAILS", "N"},
      {"N IS NULL AND P < 1000", "N"},
      {"S = ABCDEF", "S"},  // shares its key with ABEDCF: the condition removes those rows
      {"S = smith", "S"},
      {"S = Smi", "S"},  // equality is no prefix match
      {"S = \"Smith   \"", "S"},
      {"C = \"b \"", "C"},
      {"S = \"Null\"", "S"},  // the text, not the null key
      {"S IS NULL", "S"},
      {"C = b", "C"},
      {"C IS NULL", "C"},   // a TEXT of two characters: its nulls are found
      {"C IS NOT NULL AND N = 3", "N"},
      {"R = 2.5", "R"},
      {"R = -20.5", "R"},
      {"M = 100003.12", "M"},  // keys through single precision collide
      {"M IS NULL", "M"},
      {"D = -1.000000003", "D"},  // DOUBLE keys are the high word: the -1.00000000k collide
      {"W = 01/05/88", "W"},
      {"W BET 01/03/88 AND 01/04/88", "W"},
      {"N = 1000", "N"},    // no such key
      {"N = 5 AND LIMIT = 3", "N"},
  };
  for (const Case& c : cases) {
    auto clause = prepare(c.condition, "T");
    ASSERT_TRUE(clause) << c.condition;
    ASSERT_GE(clause->index_column, 0) << c.condition;
    EXPECT_EQ(db().catalog().get_column_info(clause->index_column).name_text(), c.index) << c.condition;
    int scanned = 0, indexed = 0;
    std::vector<int32_t> by_scan = numbers(c.condition, false, &scanned);
    std::vector<int32_t> by_index = numbers(c.condition, true, &indexed);
    std::sort(by_index.begin(), by_index.end());
    EXPECT_EQ(by_index, by_scan) << c.condition;
    const std::string_view text = c.condition;
    EXPECT_EQ(by_scan.empty(), text == "N = 1000" || text == "N BET 12 AND 10" || text == "S = Smi") << c.condition;
    if (!text.ends_with("LIMIT = 3")) {
      EXPECT_EQ(scanned, 3000) << c.condition;
    }
    EXPECT_LT(indexed, 1100) << c.condition << ": the index names only some rows";
  }
  // The collision is real: ABCDEF's key names ABEDCF's rows too, and the
  // condition rejects them.
  int evaluated = 0;
  EXPECT_EQ(numbers("S = ABCDEF", true, &evaluated).size(), 375u);
  EXPECT_EQ(evaluated, 750);
}

TEST_F(IndexSelection, BetweenDeliversInKeyOrder) {
  int evaluated = 0;
  std::vector<int32_t> rows = numbers("N BET 10 AND 12", true, &evaluated);
  ASSERT_FALSE(rows.empty());
  std::vector<int> keys;
  for (int32_t p : rows) keys.push_back(p % 97 - 20);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(IndexSelection, IndexOrderOnlyWhereItIsTheSortOrder) {
  struct Case {
    const char* column;
    bool descending;
    bool by_index;
  } cases[] = {
      {"N", false, true},  // INTEGER: the null key lies above every value
      {"N", true, true},
      {"R", false, true},  // REAL: so it does for these reals
      {"R", true, true},
      {"S", false, false},  // a text of 8: its keys are not its order
      {"C", false, false},  // the null key sorts among the texts, below "ZZ"
      {"C", true, false},
  };
  for (const Case& c : cases) {
    sel().set_sort_descending({c.descending});
    const uint32_t mark = db().arena().mark();
    RowCursor cursor = sel().make_work_cursor();
    int16_t col = column(c.column);
    ColumnInfo info = db().catalog().get_column_info(col);
    ASSERT_EQ(sel().open_selection(table_number("T"), nullptr, std::span<const int16_t>(&col, 1), cursor), Opened::kRows);
    EXPECT_EQ(cursor.method == kMethodIndexBase + col, c.by_index) << c.column << " " << c.descending;
    if (cursor.method == kMethodIndexBase + col) {
      // Slot order, nulls last ascending and first descending, as a sort gives.
      std::vector<std::vector<uint8_t>> slots;
      FarPtr record;
      for (Fetch r; (r = sel().fetch_next(cursor, &record)) != Fetch::kEnd;)
        if (r == Fetch::kRow) {
          auto b = mem_.bytes(record.plus(10 + info.offset), info.size);
          slots.emplace_back(b.begin(), b.end());
        }
      EXPECT_EQ(slots.size(), 3000u);
      auto before = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return compare_slots(info.type, c.descending ? b : a, c.descending ? a : b) == kFirstLess;
      };
      EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end(), before)) << c.column << " " << c.descending;
    }
    sel().close_cursor(cursor);
    db().arena().release(mark);
  }
  sel().set_sort_descending({});
}

TEST_F(IndexSelection, DamagedIndexEndsTheSelection) {
  db().close_database();
  std::vector<uint8_t> pages = read_host("T3.kdf");
  std::vector<uint8_t> catalog = read_host("T1.kdf");
  // The N column's anchor (the first column's descriptor, offset 14).
  const size_t columns_at = 1217 + 42;
  int32_t anchor = le32s(&catalog[columns_at + 14]);
  ASSERT_GT(anchor, 0);
  // Its first entry leads outside the file.
  put_le32(&pages[size_t(anchor - 1) * 512 + 4], uint32_t(-int32_t(pages.size() / 512 + 9)));
  write_host("T3.kdf", pages);
  ASSERT_TRUE(db().open_database("D:\\T", 1));
  reporter_.errors.clear();
  int evaluated = 0;
  std::vector<int32_t> rows = numbers("N = -20", true, &evaluated);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(reporter_.last_error(), 7);
  // Ordered delivery does not use the damaged index either: it is reported
  // and the rows come sorted.
  reporter_.errors.clear();
  const uint32_t mark = db().arena().mark();
  RowCursor cursor = sel().make_work_cursor();
  int16_t col = column("N");
  ASSERT_EQ(sel().open_selection(table_number("T"), nullptr, std::span<const int16_t>(&col, 1), cursor), Opened::kRows);
  EXPECT_NE(cursor.method, kMethodIndexBase + col);
  EXPECT_EQ(reporter_.last_error(), 7);
  sel().close_cursor(cursor);
  db().arena().release(mark);

  kdf::CheckReport report = kdf::check_database(host("T"));
  ASSERT_FALSE(report.ok());
  EXPECT_NE(report.problems.front().find("index T.N"), std::string::npos) << report.problems.front();
  EXPECT_NE(report.problems.front().find("outside the index file"), std::string::npos) << report.problems.front();
}

}  // namespace
}  // namespace marlin::testing

namespace marlin::testing {
namespace {

// A TEXT of two characters keeps its null marker in its 4-byte slot: column
// references and sub-selection lists see it.
TEST_F(IndexSelection, NullsOfShortTextsAreNulls) {
  use_index = false;
  std::vector<int32_t> nulls = select("C IS NULL AND P < 30", "T");
  EXPECT_EQ(nulls.size(), 10u);
  EXPECT_EQ(select("C EXISTS AND P < 30", "T").size(), 20u);
  // Row 0's C is null: the sub-selection's list holds the null, which equals
  // every null C.
  EXPECT_EQ(select("C IN (SELECT C FROM T WHERE P = 0) AND P < 30", "T"), nulls);
}

}  // namespace
}  // namespace marlin::testing
