/*
 * Covers row listings and column statistics, first in pieces (column fitting, line building,
 * aggregates, spread) and then as whole commands over a database. RowDisplayTest::open() builds
 * that database from schema text and CSV, writes it to disk, opens it through the engine and wires
 * up permissions, sorter and display. list() and statistic() pack their arguments into a request,
 * and printed() takes the printer's lines and empties it, so it shows just what came since the
 * last call. condition_ is shared state: once set, it stays in force for later calls until a test
 * changes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "base/little_endian.h"
#include "values/currency.h"
#include <cstring>
#include "console/row_display/aggregates.h"
#include "console/row_display/display_rows.h"
#include "console/row_display/list_columns.h"
#include "console/row_display/row_lines.h"
#include "console/row_display/spread.h"
#include "console/row_display/statistics.h"
#include "values/conversion.h"
#include "engine/conditions/condition_engine.h"
#include "engine/engine.h"
#include "engine/memory_split.h"
#include "engine/permissions.h"
#include "engine/sort/selection_sort.h"
#include "engine/views/view_selection.h"
#include "tests/console/output_fixture.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"

namespace marlin::testing {
namespace {

// ---- the pieces -----------------------------------------------------------

ListColumn column_of(int width, TypeCode type = kInteger) {
  // The start is left alone here, since fit_columns() works it out.
  ListColumn c;
  c.width = width;
  c.type = type;
  return c;
}

// Columns start at 1 and one blank separates them, so widths 10 and 20 put the third column at 1 +
// 11 + 21 = 33. In a line of 79 that leaves 46 of its 60 characters, and the column is cut to 46.
// The value returned is where a next column would start, but at most the line width: 33 after two
// columns, 41 when the third ends exactly at 41.
TEST(ListColumns, FittingCutsOrDropsTheColumnThatPassesTheLineWidth) {
  struct Case {
    std::vector<int> widths;
    int line_width;
    std::vector<int> starts, fitted;
    int new_width;
  } cases[] = {
      {{10, 20, 60}, 79, {1, 12, 33}, {10, 20, 46}, 79},
      {{10, 20, 60}, 40, {1, 12}, {10, 20}, 33},  // 7 characters would remain: dropped
      {{10, 20, 8}, 41, {1, 12, 33}, {10, 20, 8}, 41},   // ends exactly at the width
      {{10, 20}, 79, {1, 12}, {10, 20}, 33},
      {{80}, 79, {1}, {78}, 79},
  };
  for (const Case& c : cases) {
    std::vector<ListColumn> cols;
    for (int w : c.widths) cols.push_back(column_of(w));
    EXPECT_EQ(fit_columns(cols, c.line_width), c.new_width) << c.line_width;
    std::vector<int> starts, widths;
    // fit_columns() changes the vector in place: it sets the starts, cuts widths and removes a
    // column that does not fit, so the sizes are compared along with the numbers.
    for (const auto& col : cols) {
      starts.push_back(col.start);
      widths.push_back(col.width);
    }
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(widths, c.fitted);
  }
  // A NOTE column is never cut.
  std::vector<ListColumn> cols = {column_of(10), column_of(100, kNote)};
  // The NOTE column would start at 12 and have 67 of its 100 characters, plenty for a cut text
  // column, yet it is dropped whole.
  fit_columns(cols, 79);
  EXPECT_EQ(cols.size(), 1u);
}

TEST(ListColumns, DefaultWidthsFunctionsAndHeadings) {
  Settings s;
  struct Case {
    TypeCode type;
    int length, width;
  } cases[] = {{kInteger, 4, 10}, {kReal, 4, 8},     {kText, 3, 8},      {kText, 30, 30}, {kText, 50, 40},
               {kDate, 4, 8},     {kTime, 4, 8},     {kCurrency, 8, 15}, {kDouble, 8, 15}, {kNote, 4, 15}};
  // A TEXT column takes its own length, held between 8 and 40: 3 gives 8, 30 stays 30, and 50
  // gives 40.
  for (const Case& c : cases) EXPECT_EQ(default_column_width(c.type, c.length, s), c.width) << c.type;
  // The width of a DATE column follows the date format in the settings; this one is 18 characters
  // long, so the 8 from above would be too narrow.
  s.date_format = "MMMMMMMMM DD, YYYY";
  EXPECT_GT(default_column_width(kDate, 4, s), 8);

  // A requested width of 0 takes the default given as the third argument, except that COUNT gets
  // 10 for its number. A requested 120 is cut to 79.
  EXPECT_EQ(column_width(0, kFunctionCount, 8), 10);
  EXPECT_EQ(column_width(120, kFunctionNone, 8), 79);
  EXPECT_EQ(column_width(0, kFunctionNone, 8), 8);

  // The function has to make sense for the type: dates can be averaged but not added up, texts
  // have a smallest and a largest but no average, and a NOTE can just be counted.
  EXPECT_FALSE(function_allowed(kFunctionSum, kText));
  EXPECT_FALSE(function_allowed(kFunctionTotal, kDate));
  EXPECT_TRUE(function_allowed(kFunctionAverage, kDate));
  EXPECT_FALSE(function_allowed(kFunctionAverage, kText));
  EXPECT_TRUE(function_allowed(kFunctionMinimum, kText));
  EXPECT_FALSE(function_allowed(kFunctionMaximum, kNote));
  EXPECT_TRUE(function_allowed(kFunctionCount, kNote));

  EXPECT_EQ(function_heading(kFunctionAverage, "PRICE"), "AVERAGE PRICE");
  // Seven letters, a blank and eight letters make the 16. The heading is not cut to a column width
  // here; a narrow column does that when the listing is written.
  EXPECT_EQ(function_heading(kFunctionMaximum, "LONGNAME").size(), 16u);
  EXPECT_EQ(function_heading(kFunctionNone, "PRICE"), "PRICE");
}

TEST(RowLines, LongTextWrapsInItsColumnAndTheOthersStayBlank) {
  Settings s;
  FormContext forms{s, 1988, nullptr};
  std::vector<ListColumn> cols = {column_of(5), column_of(20, kText), column_of(6, kText)};
  // This puts the columns at 1, 7 and 28. A continuation line therefore starts with seven blanks,
  // and ok stands at 28 on the first line in every case.
  fit_columns(cols, 79);
  std::string fifty(50, 'x');
  uint8_t n[4];
  put_le32(n, 42);
  std::string words = "the quick brown fox jumps over";
  std::string shorty = "ok";
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {fifty,
       {"    42 xxxxxxxxxxxxxxxxxxxx ok", "       xxxxxxxxxxxxxxxxxxxx", "       xxxxxxxxxx"}},
      {words, {"    42 the quick brown fox  ok", "       jumps over"}},
      // Control characters anywhere in a text that fits show as blanks.
      {"line\none\ttwo\x1f\x7f\x80\xff!", {"    42 line one two \x7f\x80\xff!    ok"}},
      {"abcdefgh\rijklmno", {"    42 abcdefgh ijklmno     ok"}},
  };
  for (const Case& c : cases) {
    // The last member of each cell repeats the width of its column. The text cells are spans over
    // c.text and shorty, which both live until the lines have been read.
    std::vector<CellValue> cells = {
        {kInteger, n, 5},
        {kText, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), 20},
        {kText, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(shorty.data()), shorty.size()), 6}};
    RowLines lines(forms, 79);
    lines.start(cols, cells);
    std::vector<std::string> got;
    while (lines.more()) got.push_back(lines.next_line());
    // Fifty letters without a blank break at the width into 20, 20 and 10, while words break at
    // the last blank that fits: the quick brown fox takes 19 and jumps moves down. The bytes 0x7F,
    // 0x80 and 0xFF are no control characters here and pass through unchanged.
    EXPECT_EQ(got, c.lines);
  }
}

// The fields of DATE columns are kept for the listing: each line must be
// what the field formatter makes of the row, for dates met again, dates
// that share a place in what is kept (4096 days apart), nulls, and another
// date format set between rows.
TEST(RowLines, KeptDateFieldsAreTheFormattersFields) {
  Settings s;
  FormContext forms{s, 1988, nullptr};
  std::vector<ListColumn> cols = {column_of(10, kDate), column_of(5), column_of(12, kDate)};
  fit_columns(cols, 79);
  const int32_t days[] = {2447161, 2447161, 2447161 + 4096, 2447161, int32_t(kNullMarker), 2447162, 2447161 + 4096};
  // One RowLines serves all formats and rows, so what it keeps from one row is there for the next.
  // With a new object for each row nothing would be met again, and a field left over from the
  // former format would go unnoticed.
  RowLines lines(forms, 79);
  for (const char* format : {"MM/DD/YY", "DD.MM.YYYY", "MMM DD, YYYY"}) {
    s.date_format = format;
    for (size_t k = 0; k < std::size(days); ++k) {
      uint8_t a[4], n[4], b[4];
      put_le32(a, uint32_t(days[k]));
      put_le32(n, uint32_t(k));
      // The second date column runs through the days backwards. Row 0 thus has 2447161 and the day
      // 4096 later side by side, two dates that share a place within a single line, and row 3 has
      // the same date twice.
      put_le32(b, uint32_t(days[std::size(days) - 1 - k]));
      const std::vector<CellValue> cells = {{kDate, a, 10}, {kInteger, n, 5}, {kDate, b, 12}};
      lines.start(cols, cells);
      ASSERT_TRUE(lines.more());
      EXPECT_EQ(lines.next_line(), field_line(forms, cols, cells, 79)) << format << " row " << k;
      EXPECT_FALSE(lines.more());
    }
  }
}

// Packs a number as four little-endian bytes, the form in which both INTEGER and DATE values are
// fed to the aggregates below.
HeldValue integer_value(int32_t v) {
  HeldValue h{kInteger, std::vector<uint8_t>(4)};
  put_le32(h.data.data(), uint32_t(v));
  return h;
}

TEST(Aggregates, AveragesCountsAndNulls) {
  // Read as a little-endian number this is 0x7FFFFFFF, the largest 32-bit integer. A minimum,
  // maximum or sum that did not skip it would come out plainly wrong.
  auto null4 = std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F};
  struct Case {
    int function;
    std::vector<std::vector<uint8_t>> values;
    std::optional<int32_t> result;  // nothing: null
  } cases[] = {
      {kFunctionAverage, {integer_value(1).data, integer_value(2).data}, 2},
      {kFunctionAverage, {integer_value(-1).data, integer_value(-2).data}, -2},
      {kFunctionAverage, {null4, null4}, std::nullopt},
      {kFunctionCount, {null4, null4}, 0},
      {kFunctionCount, {null4, integer_value(7).data}, 1},
      {kFunctionSum, {integer_value(999'999'999).data, integer_value(1).data}, std::nullopt},
      {kFunctionSum, {integer_value(5).data, null4, integer_value(-8).data}, -3},
      {kFunctionMinimum, {integer_value(5).data, null4, integer_value(-8).data}, -8},
      {kFunctionMaximum, {null4, integer_value(5).data, integer_value(-8).data}, 5},
  };
  // Halves round away from zero: 1 and 2 average 1.5 and give 2, -1 and -2 give -2. With nothing
  // but nulls COUNT is 0, while AVERAGE is null. The sum 1,000,000,000 comes out as null although
  // it would fit in 32 bits, so the limit for an INTEGER result is lower than that of the machine
  // type.
  for (const Case& c : cases) {
    Aggregate a(c.function, kInteger, 2);
    for (const auto& v : c.values) a.add(v);
    HeldValue r = a.result();
    if (c.result) {
      ASSERT_EQ(r.data.size(), 4u);
      EXPECT_EQ(int32_t(le32(r.data.data())), *c.result) << c.function;
    } else {
      EXPECT_TRUE(data_is_null(r.data)) << c.function;
    }
  }
}

TEST(Aggregates, OtherTypesAverageInTheirOwnType) {
  // Builds the eight stored bytes from an amount in cents. The result of currency_from_scaled() is
  // dereferenced unchecked, so the amount must be one it accepts.
  auto currency = [](int64_t scaled) {
    std::vector<uint8_t> d(8);
    write_currency(d, *currency_from_scaled(scaled));
    return d;
  };
  Aggregate money(kFunctionAverage, kCurrency, 2);
  for (int64_t v : {100, 201}) money.add(currency(v));  // 1.00 and 2.01
  EXPECT_EQ(currency_scaled(read_currency(money.result().data)), 151);  // 1.505 rounds up
  // Dates are averaged as day numbers and stay dates: 10 and 13 give 11.5, which rounds to 12.
  Aggregate days(kFunctionAverage, kDate, 2);
  days.add(integer_value(10).data);
  days.add(integer_value(13).data);
  EXPECT_EQ(days.result().type, kDate);
  EXPECT_EQ(int32_t(le32(days.result().data.data())), 12);
  Aggregate reals(kFunctionSum, kReal, 2);
  // Both numbers and their sum 3.75 have exact binary forms, which is why the sum can be compared
  // without a tolerance.
  float a = 1.5f, b = 2.25f;
  std::vector<uint8_t> ra(4), rb(4);
  std::memcpy(ra.data(), &a, 4);
  std::memcpy(rb.data(), &b, 4);
  reals.add(ra);
  reals.add(rb);
  float sum;
  std::memcpy(&sum, reals.result().data.data(), 4);
  EXPECT_EQ(sum, 3.75f);
}

// ---- the command over a real database --------------------------------------

constexpr const char* kSchema =
    "owner BOSS\n"
    "table ITEMS\n"
    "  ID INTEGER\n"
    "  NAME TEXT 12\n"
    "  KIND TEXT 4\n"
    "  QTY INTEGER\n"
    "table SECRET read PEEK modify POKE\n"
    "  X INTEGER\n";

// QTY is empty for washer and nail and becomes null, so the non-null quantities are 10, 5 and 7,
// together 22. KIND B has one null beside a number and C has nothing but a null, which gives the
// group tests both situations.
constexpr const char* kItems =
    "ID,NAME,KIND,QTY\n"
    "1,bolt,B,10\n"
    "2,nut,A,5\n"
    "3,washer,B,\n"
    "4,screw,A,7\n"
    "5,nail,C,\n";

// Holds a complete listing command over a database on disk. A test calls open() first, may then
// change switches_ or condition_, runs list() and compares printed().
class RowDisplayTest : public OutputTest {
 protected:
  void open(const std::string& schema = kSchema, const std::string& items = kItems, std::string_view user = "BOSS",
            std::string_view keys = "") {
    start(keys);
    std::string why;
    auto parsed = kdf::parse_schema(schema, &why);
    ASSERT_TRUE(parsed) << why;
    auto store = kdf::build_database(*parsed, kDefaultPasswordKey, &why);
    ASSERT_TRUE(store) << why;
    // The CSV is read with the settings stored in the database just built, not with the fixture's
    // settings_, so dates and amounts are taken in the formats the database itself uses.
    Settings st = kdf::settings_of(*store);
    FormContext forms{st, 1988, nullptr};
    ASSERT_GE(kdf::load_csv(*store, "ITEMS", items, kdf::CsvOptions{"ITEMS.csv", true}, forms, &why), 0) << why;
    // The database goes through the disk on purpose: the engine opens the written files by the
    // name DB and shares no objects with the store that built them.
    ASSERT_TRUE(store->write(root_ + "/DB", &why)) << why;

    engine_memory_ = std::make_unique<EngineMemory>(memory_);
    // The engine's memory is split before it is attached, and attached before a database is
    // opened.
    engine_memory_->split_memory(42000, 0);
    reporter_ = std::make_unique<CoreEngineReporter>(*control_, *messages_, con());
    engine_ = std::make_unique<Engine>(memory_, *files_, *paths_, settings_, *reporter_);
    engine_->attach_memory(*engine_memory_);
    ASSERT_TRUE(engine_->database().open_database("DB", 0));
    Database& db = engine_->database();
    // The lambda refers to the database inside engine_. Replacing engine_ leaves the old
    // Permissions with a dangling reference, so it must be rebuilt whenever the engine is, as a
    // second open() does.
    permissions_ = std::make_unique<Permissions>(
        PermissionSource{[&db] { return db.is_open(); }, &db.catalog(), &db.rows()}, db.reporter());
    // The user's name is scrambled with the same key that build_database() was given, so both
    // sides hold passwords in the same form.
    auto user_stored = scramble_password(user, kDefaultPasswordKey);
    permissions_->set_user_password(user_stored);
    sorter_ = std::make_unique<SelectionSorter>(db, engine_->selections(), [] { return 0; });
    sorter_->install();
    RowDisplayServices s{con(), *values_, *control_, out_->paging(), switches_, *engine_, *permissions_, *sorter_,
                         {}, {}};
    s.prepare_condition = [this](uint16_t, std::span<const uint8_t>, int16_t, std::shared_ptr<RowCondition>& c) {
      // condition_ is read when the command runs, not when the display is built, so a test can set
      // it after open(). The operands of the request are ignored.
      c = condition_;
      return true;
    };
    // An expression column's value: ten times the row's ID.
    s.evaluate_expression = [this](FarPtr, const TableInfo&, FarPtr row, int16_t) -> std::optional<HeldValue> {
      HeldValue v{kInteger, std::vector<uint8_t>(4)};
      // The number is read at the very start of the row, so the first column of the table must be
      // an INTEGER. The expression entry itself is ignored.
      put_le32(v.data.data(), memory_.read32(row) * 10);
      return v;
    };
    display_ = std::make_unique<RowDisplay>(s);
    // The listing goes to the printer alone: a full page passes without a
    // question and every line can be read back.
    con().state().to_screen = 0;
    con().state().to_printer = 1;
  }

  // One column of a listing. Width 0 asks for the default. In flags, 1 marks an expression, 2 asks
  // for a total, and a function code is shifted left by two to stand above these bits.
  struct SpecArg {
    std::string name;
    int width = 0;
    uint8_t flags = 0;
  };
  // Runs a listing; `names` are the sort keys or group names.
  void list(uint8_t mode, const std::vector<SpecArg>& specs, std::string table, std::vector<std::string> names = {},
            uint16_t word = 0) {
    // The order of the entries matters: a name and a width for each column, then the table, then
    // the sort keys or group names. Each column has one byte in flags but two entries.
    RowDisplayRequest r;
    r.mode = mode;
    for (const SpecArg& sp : specs) {
      r.flags.push_back(sp.flags);
      r.entries.push_back(text(sp.name).packed());
      r.entries.push_back(integer(sp.width).packed());
    }
    r.entries.push_back(text(table).packed());
    for (const std::string& n : names) r.entries.push_back(text(n).packed());
    if (mode == 0 && word == 0) word = uint16_t(names.size());
    if (mode != 0 && word == 0) word = uint16_t(names.size());
    // A word of 0 has been replaced by the number of names. A test that wants descending keys has
    // to pass the whole word, the count included, as in 2 | (1 << 5).
    r.word = word;
    r.condition_header = condition_ ? 2 : 0;
    display_->display_rows(r);
  }
  std::vector<std::string> printed() { return take_printed_lines(); }
  // Temporary files are known by their extension .$$$ and looked for directly under the test's
  // root folder, without going into subfolders. A sorted listing should leave this list empty.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_))
      if (e.path().extension() == ".$$$") out.push_back(e.path().filename().string());
    return out;
  }

  // Members are destroyed in reverse order, so display_ goes first and the sorter, permissions and
  // engine it was built on go after it. Moving a declaration changes that order.
  std::shared_ptr<RowCondition> condition_;
  std::unique_ptr<EngineMemory> engine_memory_;
  std::unique_ptr<CoreEngineReporter> reporter_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Permissions> permissions_;
  std::unique_ptr<SelectionSorter> sorter_;
  std::unique_ptr<RowDisplay> display_;
};

// Accepts rows whose first INTEGER (at offset 0) passes the test.
struct IdCondition final : RowCondition {
  AddressSpace& mem;
  std::function<bool(int32_t)> test;
  IdCondition(AddressSpace& m, std::function<bool(int32_t)> t) : mem(m), test(std::move(t)) {}
  RowVerdict evaluate(const TableInfo&, FarPtr row, int16_t, int32_t& ordinal) override {
    // A null INTEGER is not treated specially: it arrives as 0x7FFFFFFF, and the test function
    // decides whether such a row is accepted.
    if (!test(int32_t(mem.read32(row)))) return RowVerdict::kRejected;
    // The ordinal counts accepted rows, so it has to stay as it is when a row is rejected.
    ++ordinal;
    return RowVerdict::kAccepted;
  }
};

TEST_F(RowDisplayTest, ListsAllColumnsWithHeadings) {
  open();
  list(0, {{"all"}}, "items");
  // Keyword and table name are given in lower case and still match. KIND holds four characters but
  // gets the minimum width of 8. Numbers stand at the right of their column, while the null text
  // -0- stands at the left, and lines end without trailing blanks.
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           " ID         NAME         KIND     QTY",
                           " ---------- ------------ -------- ----------",
                           "          1 bolt         B                10",
                           "          2 nut          A                 5",
                           "          3 washer       B        -0-",
                           "          4 screw        A                 7",
                           "          5 nail         C        -0-",
                       }));
  EXPECT_EQ(control_->pending_error(), 0);
}

TEST_F(RowDisplayTest, SortedWithTotalsAndADroppedTextTotal) {
  open();
  // Sorted by KIND descending, then NAME ascending: the deepest key is the
  // major one, and bit 4 + k marks the key k-th from the top.
  list(0, {{"NAME", 8, 2}, {"QTY", 6, 2}}, "ITEMS", {"KIND", "NAME"}, uint16_t(2 | (1 << 5)));
  // KIND descending gives C, B, A, and within B and A the names ascend: bolt before washer, nut
  // before screw. The total 10 + 5 + 7 = 22 skips the nulls. A total was requested for NAME as
  // well; it is left blank without an error because a text cannot be added up.
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           " NAME     QTY",
                           " -------- ------",
                           " nail     -0-",
                           " bolt         10",
                           " washer   -0-",
                           " nut           5",
                           " screw         7",
                           " -------- ------",
                           "              22",
                       }));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(RowDisplayTest, SortedWithAnExpressionReadsRowsByPosition) {
  open();
  switches_.show_headings = false;
  // An expression needs the whole row: the sort hands over positions.
  list(0, {{"NAME", 8}, {"", 6, 1}}, "ITEMS", {"NAME"});
  // Each number is ten times the row's own ID, so a position that led to the wrong row would show
  // as a number that does not belong to its name.
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           " bolt         10",
                           " nail         50",
                           " nut          20",
                           " screw        40",
                           " washer       30",
                       }));
}

TEST_F(RowDisplayTest, ListsOfSpecsAndOfSortPairsAndACursorReference) {
  open();
  switches_.show_headings = false;
  // A list entry: the word 0xFFFF, a count, then the Value references.
  auto make_list = [this](std::vector<FarPtr> values) {
    // Four bytes for the mark and the count plus four for each reference: the six values of the
    // column list take 28 bytes.
    uint16_t seg = *memory_.allocate_bytes(uint32_t(4 + 4 * values.size()));
    memory_.write16(FarPtr{seg, 0}, 0xFFFF);
    memory_.write16(FarPtr{seg, 2}, uint16_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) memory_.write32(FarPtr{seg, uint16_t(4 + 4 * i)}, values[i].packed());
    // The reference points at the count, not at the start of the block, so the mark 0xFFFF lies
    // two bytes before it.
    return FarPtr{seg, 2};
  };
  RowDisplayRequest r;
  r.mode = 0;
  r.flags = {0};
  // One spec entry that is a list of (name, width, total flag) triples.
  r.entries.push_back(make_list({text("NAME"), integer(8), integer(0), text("QTY"), integer(6), integer(1)}).packed());
  r.entries.push_back(integer(0).packed());
  r.entries.push_back(text("ITEMS").packed());
  // One sort entry that is a list of (name, descending) pairs.
  r.entries.push_back(make_list({text("KIND"), integer(1), text("NAME"), integer(0)}).packed());
  // The word counts entries, not keys: the single list entry brings two keys. It has no descending
  // bits either, as the direction comes with each pair. The expected lines are those of the sorted
  // listing above, which gives the same keys one by one.
  r.word = 1;
  display_->display_rows(r);
  EXPECT_EQ(printed(), (std::vector<std::string>{" nail     -0-", " bolt         10", " washer   -0-", " nut           5",
                                                 " screw         7", " -------- ------", "              22"}));

  // "#1" lists the current row of cursor 1 once.
  RowCursor& c = engine_->selections().cursor(0);
  // Cursors are numbered from 1 in a table name but from 0 in the engine, so #1 is cursor(0). The
  // cursor must stand on a row before it can be listed.
  ASSERT_EQ(engine_->selections().open_selection(0, nullptr, {}, c), Opened::kRows);
  FarPtr record;
  ASSERT_EQ(engine_->selections().fetch_next(c, &record), Fetch::kRow);
  // The second fetch moves the cursor to the row with ID 2, and the listing below shows that row
  // alone instead of reading on to the end.
  ASSERT_EQ(engine_->selections().fetch_next(c, &record), Fetch::kRow);
  list(0, {{"ID", 4}, {"NAME", 8}}, "#1");
  EXPECT_EQ(printed(), (std::vector<std::string>{"    2 nut"}));
}

TEST_F(RowDisplayTest, GroupSummariesWithCountAndAverage) {
  open();
  // Mode 2 grouped by KIND: COUNT of QTY, AVERAGE of QTY.
  list(0x10, {{"KIND"}, {"QTY", 0, kFunctionCount << 2}, {"QTY", 0, kFunctionAverage << 2}}, "ITEMS", {"KIND"});
  // A has 5 and 7, so COUNT is 2 and AVERAGE 6. B has 10 and a null, which counts for neither. C
  // has just a null: its COUNT is 0 and its AVERAGE null. The groups come in ascending order
  // although the table starts with B, and the heading AVERAGE QTY is cut to the column's ten
  // characters.
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           " KIND     COUNT QTY  AVERAGE QT",
                           " -------- ---------- ----------",
                           " A                 2          6",
                           " B                 1         10",
                           " C                 0 -0-",
                       }));
}

TEST_F(RowDisplayTest, AggregateOnlyListingWritesOneSummaryLine) {
  open();
  switches_.show_headings = false;
  // Without group names the whole table is one group: the sum of QTY is 22 and the largest ID is
  // 5, each right-aligned in a column of 10.
  list(0, {{"QTY", 0, kFunctionSum << 2}, {"ID", 0, kFunctionMaximum << 2}}, "ITEMS");
  EXPECT_EQ(printed(), (std::vector<std::string>{"         22          5"}));
}

TEST_F(RowDisplayTest, PagesRepeatTheHeadings) {
  std::ostringstream csv;
  csv << "ID,NAME,KIND,QTY\n";
  for (int i = 1; i <= 20; ++i) csv << i << ",n" << i << ",K," << i << "\n";
  open(kSchema, csv.str());
  switches_.page_length = 10;
  list(0, {{"ID", 4}}, "ITEMS");
  std::vector<std::string> lines = printed();
  ASSERT_EQ(lines.size(), 26u);  // three pages: 2 + 8, 2 + 8, 2 + 4
  for (size_t page : {0u, 10u, 20u}) {
    EXPECT_EQ(lines[page], " ID");
    EXPECT_EQ(lines[page + 1], " ----");
  }
  // The two heading lines count towards the page of 10, so a page holds eight rows. Index 2 is the
  // first row, and index 12, after the second pair of headings, is row 9.
  EXPECT_EQ(lines[2], "    1");
  EXPECT_EQ(lines[12], "    9");
}

TEST_F(RowDisplayTest, EscAtTheQuestionOfAFullScreenPageEndsTheListing) {
  std::ostringstream csv;
  csv << "ID,NAME,KIND,QTY\n";
  for (int i = 1; i <= 20; ++i) csv << i << ",n" << i << ",K," << i << "\n";
  open(kSchema, csv.str(), "BOSS", "[ESC]");
  con().state().to_screen = 1;  // the screen asks; the printer shows what was listed
  // Five lines are two headings and three rows. The question comes before the sixth line, and Esc
  // there keeps row 4 from both targets.
  switches_.page_length = 5;
  list(0, {{"ID", 4}}, "ITEMS");
  EXPECT_EQ(printed(), (std::vector<std::string>{" ID", " ----", "    1", "    2", "    3"}));
  bool asked = false;
  for (int row = 0; row < 25; ++row) asked = asked || row_text(row).find("More output follows") != std::string::npos;
  EXPECT_TRUE(asked);
}

TEST_F(RowDisplayTest, RefusalsWriteNothing) {
  struct Case {
    std::string user;
    std::vector<SpecArg> specs;
    std::string table;
    int16_t error;
  } cases[] = {
      {"BOSS", {{"NAME", 0, kFunctionSum << 2}}, "ITEMS", kErrorFunctionNotAllowed},
      {"BOSS", {{"NOPE"}}, "ITEMS", 94},
      {"BOSS", {{"all"}}, "NOTABLE", 2038},
      {"BOSS", {{"all"}}, "#2", 493},  // a free cursor
  };
  // open() runs for every case and builds a new ControlFlow, so an error from the case before
  // cannot pass for this one.
  for (const Case& c : cases) {
    open(kSchema, kItems, c.user);
    list(0, c.specs, c.table);
    EXPECT_EQ(control_->pending_error(), c.error) << c.table;
    EXPECT_TRUE(printed().empty()) << c.table;
  }
  // Not the owner, and SECRET's passwords are neither NONE nor the user's.
  open(kSchema, kItems, "nobody");
  list(0, {{"all"}}, "SECRET");
  EXPECT_EQ(control_->pending_error(), permerr::kAccessRefused);
  EXPECT_TRUE(printed().empty());
}

TEST_F(RowDisplayTest, NoQualifyingRowWritesOnlyTheWarning) {
  open();
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t) { return false; });
  list(0, {{"all"}}, "ITEMS");
  EXPECT_EQ(control_->pending_error(), 2059);
  // A heading or underlined column list would contain ID, so this shows that headings wait for the
  // first accepted row. The warning itself does not contain these letters.
  for (const std::string& line : printed()) EXPECT_EQ(line.find("ID"), std::string::npos) << line;
}

TEST_F(RowDisplayTest, EveryTargetOffWritesNothing) {
  open();
  // open() has already turned the screen off, so without the printer no target is left. The
  // command then ends without setting an error.
  con().state().to_printer = 0;
  list(0, {{"all"}}, "ITEMS");
  EXPECT_TRUE(printed().empty());
  EXPECT_EQ(control_->pending_error(), 0);
}

TEST_F(RowDisplayTest, SortsOnAWideTextColumnDeliverEveryRow) {
  // The listed slot and its key together pass the list window, and so does
  // a key given twice: the rows still come, in order.
  open("owner BOSS\ntable ITEMS\n  ID INTEGER\n  NAME TEXT 3000\n", "ID,NAME\n1,zeta\n2,alpha\n3,mid\n");
  switches_.show_headings = false;
  list(0, {{"ID", 4}, {"NAME", 8}}, "ITEMS", {"NAME"});
  EXPECT_EQ(printed(), (std::vector<std::string>{"    2 alpha", "    3 mid", "    1 zeta"}));
  list(0, {{"ID", 4}}, "ITEMS", {"NAME", "NAME"}, uint16_t(2 | (1 << 4)));
  // Bit 4 makes the topmost key descending, which is the second NAME and so the minor one. It
  // would decide between equal names only, and there are none, so the ascending first key gives
  // the order.
  EXPECT_EQ(printed(), (std::vector<std::string>{"    2", "    3", "    1"}));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(RowDisplayTest, ALargeSortedListingLeavesNoTemporaryFile) {
  std::ostringstream csv;
  csv << "ID,NAME,KIND,QTY\n";
  // 7919 shares no factor with 6000, so i * 7919 modulo 6000 takes each value from 0 to 5999 once.
  // The names are all different and come in scattered order.
  for (int i = 1; i <= 6000; ++i) csv << i << ",n" << (i * 7919) % 6000 << ",K," << i << "\n";
  open(kSchema, csv.str());
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t id) { return id % 2 == 0; });
  switches_.show_headings = false;
  list(0, {{"NAME"}}, "ITEMS", {"NAME"});
  std::vector<std::string> lines = printed();
  ASSERT_EQ(lines.size(), 3000u);
  // The order is that of texts, where n10 comes before n2. Each line is one blank and the name, so
  // comparing whole lines gives the same order.
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  EXPECT_TRUE(temp_files().empty());
}


// ---- statistics --------------------------------------------------------------

TEST(Spread, ExactForSmallIntegersAndStableForLargeNearlyEqualValues) {
  // The variance divides by the number of values, not by one less: 2 and 4 lie 1 from their mean,
  // and (1 + 1) / 2 = 1. For the values around 1e9 the distances from the mean are 6, 3, 3 and 6,
  // so 90 / 4 = 22.5.
  struct Case {
    std::vector<double> values;
    double units_per_value;
    double variance;
  } cases[] = {
      {{2, 4}, 1, 1.0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 8.25},
      {{7}, 1, 0.0},
      {{1.00, 2.01}, 100, 0.255025},  // a CURRENCY counted in cents
      // sum of squares minus squared sum loses every digit here
      {{1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 1, 22.5},
      {{1e12 + 0.5, 1e12 + 1.5, 1e12 + 2.5}, 1, 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    Spread s(c.units_per_value);
    // A product such as 2.01 * 100 can land just beside 201 in binary, so it is rounded to the
    // nearest whole number of cents.
    for (double x : c.values) {
      // A CURRENCY is always a whole number of cents; a DOUBLE only sometimes.
      const double units = std::round(x * c.units_per_value);
      // With a unit of 1 a value such as 1e12 + 0.5 differs from its rounded form and is passed
      // without a whole number, which makes Spread work from the double alone.
      const bool whole = c.units_per_value != 1 || units == x;
      s.add(x, whole ? std::optional<int64_t>(int64_t(units)) : std::nullopt);
    }
    ASSERT_TRUE(s.variance());
    EXPECT_NEAR(*s.variance(), c.variance, 1e-9 * (1 + c.variance)) << c.values.size();
    EXPECT_GE(*s.variance(), 0.0);
  }
  // Whole values give the correctly rounded variance, where the textbook
  // formula rounds three times.
  Spread three;
  // The sum is 5 and the sum of squares 9, so the variance is (3 * 9 - 25) / 9 = 2 / 9. The
  // comparison is exact: one rounding error more would fail it.
  for (int x : {1, 2, 2}) three.add(x, x);
  EXPECT_EQ(*three.variance(), 2.0 / 9.0);
  EXPECT_FALSE(Spread().variance());
}

constexpr const char* kTypesSchema =
    "owner BOSS\n"
    "table ITEMS\n"
    "  N INTEGER\n  R REAL\n  T TEXT 8\n  D DATE\n  AT TIME\n  C CURRENCY\n  X DOUBLE\n  M NOTE\n";
// The third row is null in every column but M, and the second is null in M, so each column has two
// values in three rows. N is the first column because the conditions and the expression read an
// INTEGER at the start of the row.
constexpr const char* kTypesRows =
    "N,R,T,D,AT,C,X,M\n"
    "2,1.5,pear,01/10/88,10:00:00,$1.00,2.5,hello\n"
    "4,2.5,apple,01/13/88,11:00:01,$2.01,3.5,\n"
    ",,,,,,,x\n";

class StatisticsTest : public RowDisplayTest {
 protected:
  void open_types(std::string_view keys = "") { open(kTypesSchema, kTypesRows, "BOSS", keys); }
  // Runs opcode 248's service; an empty column asks for ROWS alone.
  void statistic(int code, const std::string& column, const std::string& variable = "",
                 const std::string& table = "ITEMS") {
    // Built at the first call, because display_ exists only after open(). It keeps the services of
    // that database, so a test opens one database and asks all its statistics there.
    if (!statistics_) statistics_ = std::make_unique<Statistics>(StatisticsServices{display_->services(), switches_, *vars_});
    StatisticsRequest r;
    // The entries go in as variable, column, table. The variable and the column may be missing,
    // and a flag tells which: one says that the result is stored, the other that just ROWS is
    // asked for.
    r.flags = uint8_t(code | kStatisticsByName);
    if (!variable.empty()) {
      r.flags |= kStatisticsStore;
      r.entries.push_back(text(variable).packed());
    }
    if (column.empty())
      r.flags |= kStatisticsRowsOnly;
    else
      r.entries.push_back(text(column).packed());
    r.entries.push_back(text(table).packed());
    r.condition_header = condition_ ? 2 : 0;
    statistics_->compute_statistics(r);
  }
  // The variable's value as the show command would write it; "none" when absent.
  std::string variable(std::string_view name) {
    // A missing variable gives a null pointer and reads as none. That differs from a variable
    // holding a null value, which is shown as -0-.
    FarPtr v = vars_->variable_value(name);
    if (v.is_null()) return "none";
    return display_text(*values_, v);
  }
  TypeCode variable_type(std::string_view name) { return values_->type_of(vars_->variable_value(name)); }

  std::unique_ptr<Statistics> statistics_;
};

TEST_F(StatisticsTest, AllStatisticsOfEachTypeAsLabelledLines) {
  open_types();
  struct Case {
    std::string column;
    std::vector<std::string> lines;
  } cases[] = {
      {"N",
       {"N        Count =             2", "         Rows =              3", "         Minimum =           2",
        "         Maximum =           4", "         Sum =               6", "         Average =           3",
        "         Std Dev =           1", "         Variance =          1"}},
      {"T",
       {"T        Count =             2", "         Rows =              3",
        "         Minimum =  apple                         ", "         Maximum =  pear                          "}},
      {"D",
       {"D        Count =             2", "         Rows =              3",
        "         Minimum =  01/10/88                      ", "         Maximum =  01/13/88                      ",
        "         Average =  01/12/88                      "}},
      {"M", {"M        Count =             2", "         Rows =              3"}},
  };
  // N has 2 and 4: sum 6, average 3, and a spread of 1. T has no average and D no sum or spread,
  // and their lines are left out without an error. The average of January 10 and 13 is day 11.5,
  // rounded to the 12th.
  for (const Case& c : cases) {
    statistic(kStatisticAll, c.column);
    EXPECT_EQ(printed(), c.lines) << c.column;
    EXPECT_EQ(pending(), 0) << c.column;
  }
  // The spread of a CURRENCY is written as CURRENCY, of a REAL as REAL.
  statistic(kStatisticAll, "C");
  std::vector<std::string> money = printed();
  ASSERT_EQ(money.size(), 8u);
  // The eight lines keep a fixed order, so index 7 is the variance and index 4 the sum.
  EXPECT_NE(money[7].find("0.26"), std::string::npos) << money[7];  // 0.255025 at two decimals
  EXPECT_NE(money[4].find("3.01"), std::string::npos) << money[4];
}

TEST_F(StatisticsTest, OneStatisticStoredByTypeAndStatistic) {
  open_types();
  struct Case {
    int code;
    std::string column;
    std::string value;
    TypeCode type;
  } cases[] = {
      {kStatisticCount, "N", "2", kInteger},      {kStatisticMinimum, "N", "2", kInteger},
      {kStatisticMaximum, "N", "4", kInteger},    {kStatisticSum, "N", "6", kInteger},
      {kStatisticAverage, "N", "3", kInteger},    {kStatisticStandardDeviation, "N", "1", kInteger},
      {kStatisticVariance, "N", "1", kInteger},   {kStatisticRows, "N", "3", kInteger},
      {kStatisticSum, "R", "4.", kReal},          {kStatisticAverage, "X", "3.", kDouble},
      {kStatisticVariance, "X", "0.25", kDouble}, {kStatisticSum, "C", "$3.01", kCurrency},
      {kStatisticMinimum, "T", "apple", kText},   {kStatisticMaximum, "AT", "11:00:01", kTime},
      {kStatisticAverage, "AT", "10:30:01", kTime},  // 10:30:00.5 rounds away from zero
      {kStatisticCount, "M", "2", kInteger},
  };
  for (const Case& c : cases) {
    // V has to be gone before each call, since an existing variable would force its own type on
    // the result and the type check would say nothing about the statistic.
    vars_->remove_variable("V");
    statistic(c.code, c.column, "V");
    EXPECT_EQ(pending(), 0) << c.code << " " << c.column;
    EXPECT_EQ(variable("V"), c.value) << c.code << " " << c.column;
    EXPECT_EQ(variable_type("V"), c.type) << c.code << " " << c.column;
  }
  EXPECT_TRUE(printed().empty());
  // Into an existing Variable the result comes in the Variable's type; the
  // spread keeps the digits the column's type would drop.
  vars_->set_variable(0, "W", kDouble, std::vector<uint8_t>(8, 0));
  statistic(kStatisticAverage, "N", "W");
  EXPECT_EQ(variable("W"), "3.");
  vars_->remove_variable("V");
  std::vector<uint8_t> zero(8, 0);
  vars_->set_variable(0, "V", kDouble, zero);
  // The values 1.5 and 2.5 lie 0.5 from their mean of 2, which gives a variance of 0.25.
  statistic(kStatisticVariance, "R", "V");
  EXPECT_EQ(variable("V"), "0.25");
}

TEST_F(StatisticsTest, StatisticsTheTypeDoesNotAllowAreRefusedAndNothingIsWritten) {
  open_types();
  struct Case {
    int code;
    std::string column;
    int16_t error;
  } cases[] = {
      {kStatisticSum, "T", kErrorFunctionNotAllowed},      {kStatisticAverage, "T", kErrorFunctionNotAllowed},
      {kStatisticVariance, "D", kErrorFunctionNotAllowed}, {kStatisticStandardDeviation, "AT", kErrorFunctionNotAllowed},
      {kStatisticMinimum, "M", kErrorNoteStatistic},       {kStatisticSum, "NOPE", 94},
  };
  for (const Case& c : cases) {
    // The fixture stays the same for all cases, so the error of the case before is cleared by
    // hand. Each statistic is then asked twice, once to be stored and once to be printed, as a
    // refusal must leave no trace on either way.
    control_->set_pending_error(0);
    statistic(c.code, c.column, "V");
    EXPECT_EQ(pending(), c.error) << c.code << " " << c.column;
    EXPECT_EQ(variable("V"), "none") << c.code << " " << c.column;
    statistic(c.code, c.column);
    EXPECT_TRUE(printed().empty()) << c.code << " " << c.column;
  }
  // The messages and the bell are back as they were.
  EXPECT_TRUE(switches_.error_messages);
  EXPECT_TRUE(switches_.notice_messages);
  EXPECT_TRUE(settings_.bell);
}

TEST_F(StatisticsTest, OneRowAllNullsAndNoRows) {
  open_types();
  // One row: the spread is 0.
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t n) { return n == 4; });
  // The mean is the value 4 itself, so the variance comes out as 0 and not as null.
  statistic(kStatisticVariance, "N", "V");
  EXPECT_EQ(variable("V"), "0");
  statistic(kStatisticAverage, "N", "V");
  EXPECT_EQ(variable("V"), "4");

  // Only the row whose values are null: a single COUNT gives 0, all
  // statistics write the null text for everything but Rows.
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t n) { return n != 2 && n != 4; });
  // The row with a null N passes the condition, since the null reads as 0x7FFFFFFF, which is
  // neither 2 nor 4.
  statistic(kStatisticCount, "N", "V");
  EXPECT_EQ(variable("V"), "0");
  statistic(kStatisticAll, "N");
  std::vector<std::string> lines = printed();
  ASSERT_EQ(lines.size(), 8u);
  // The first 20 characters are the label, and the value follows in a field of 10. Index 1 is
  // Rows, which still says 3 because it counts the table and not the accepted rows.
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(20), i == 1 ? "         3" : "-0-       ") << i;

  // No row at all: the warning, ErrorCode 2059, nothing stored.
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t) { return false; });
  vars_->remove_variable("V");
  for (int code : {kStatisticAll, kStatisticSum}) {
    // Both the stored and the printed form must raise the error anew, so it is cleared before each
    // round.
    control_->set_pending_error(0);
    statistic(code, "N", code == kStatisticAll ? "" : "V");
    EXPECT_EQ(printed(), (std::vector<std::string>{"-WARNING- No rows satisfy the WHERE clause"})) << code;
    EXPECT_EQ(pending(), 2059) << code;
  }
  EXPECT_EQ(variable("V"), "none");
  // ROWS alone does not apply the condition.
  statistic(kStatisticRows, "", "V");
  EXPECT_EQ(variable("V"), "3");
}

TEST_F(StatisticsTest, WithMessagesOffTheNoRowWarningIsNotWritten) {
  open_types();
  switches_.error_messages = false;
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t) { return false; });
  for (int code : {kStatisticAll, kStatisticCount}) {
    control_->set_pending_error(0);
    statistic(code, "N");
    EXPECT_TRUE(printed().empty()) << code;
    // The switch still has the value the test gave it, so the command puts back what it found and
    // does not simply turn messages on.
    EXPECT_FALSE(switches_.error_messages);
    // The end of the statement reports nothing.
    in_->empty_region();
    // The stack is emptied first, as at the end of a real statement, and then the end of the
    // statement gets its chance to report the pending error. With messages off it must stay silent
    // too.
    control_->end_of_statement();
    EXPECT_TRUE(printed().empty()) << code;
  }
}

TEST_F(StatisticsTest, AnExpressionTakesTheTypeOfItsFirstValue) {
  open_types();
  // The fixture's expression is ten times the row's first INTEGER.
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t n) { return n == 2 || n == 4; });
  StatisticsRequest r;
  r.flags = kStatisticAll;
  // The request is built by hand because statistic() sets the flag for a column name. Without that
  // flag the first entry is an expression; a plain 0 serves, as the fixture's callback does not
  // look at it.
  r.entries = {integer(0).packed(), text("ITEMS").packed()};
  r.condition_header = 2;
  Statistics statistics(StatisticsServices{display_->services(), switches_, *vars_});
  statistics.compute_statistics(r);
  // The accepted rows give 20 and 40, so the mean is 30, both lie 10 away from it, and the
  // variance is 100. No column name stands before Count, and Rows is again the whole table.
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           "         Count =             2", "         Rows =              3",
                           "         Minimum =          20", "         Maximum =          40",
                           "         Sum =              60", "         Average =          30",
                           "         Std Dev =          10", "         Variance =        100"}));
}

// A view of ITEMS read through the view selection, its first column moved
// away from where the rows hold it: the selection repacks the slots while it
// reads, so the statistics must find the column where the combined row has it.
TEST_F(StatisticsTest, OverAViewOfOneTableWithItsSlotsRepacked) {
  open(std::string("system-tables\n") + kTypesSchema + "view V ITEMS\n", kTypesRows);
  ConditionEngine conditions(*in_, *control_, *values_, *vars_, engine_->database().catalog(), *reporter_);
  install_views(engine_->selections(), engine_->database(), conditions);
  Catalog& catalog = engine_->database().catalog();
  const int16_t view = catalog.find_table(std::string_view("V")).table;
  const int16_t n = catalog.table_column(view, 0);
  // N is the first column of a row in ITEMS, so position 100 cannot be right for the rows as
  // stored. The check at the end expects the 100 again after all reads.
  catalog.columns[size_t(n)].position = 100;

  statistic(kStatisticAll, "N", "", "V");
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           "N        Count =             2", "         Rows =      N/A ",
                           "         Minimum =           2", "         Maximum =           4",
                           "         Sum =               6", "         Average =           3",
                           "         Std Dev =           1", "         Variance =          1"}));
  // The condition reads the INTEGER at the start of the row, so apple, the T of the row with N
  // equal to 4, shows that N is still there when the condition is asked. Over both rows the
  // maximum would be pear.
  condition_ = std::make_shared<IdCondition>(memory_, [](int32_t v) { return v == 4; });
  statistic(kStatisticMaximum, "T", "V", "V");
  EXPECT_EQ(variable("V"), "apple");
  condition_.reset();
  // ROWS of a view is not available: written as " N/A ", stored as null,
  // whether asked alone or with a column.
  statistic(kStatisticRows, "", "", "V");
  EXPECT_EQ(printed(), std::vector<std::string>{"         Rows =      N/A "});
  statistic(kStatisticRows, "", "W", "V");
  EXPECT_EQ(variable("W"), "-0-");
  EXPECT_EQ(variable_type("W"), kInteger);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(catalog.columns[size_t(n)].position, 100);  // the layout is back
}

TEST_F(StatisticsTest, EscAtTheInterruptPollEndsTheScanWithTheRowsReadSoFar) {
  std::ostringstream csv;
  csv << "N,R,T,D,AT,C,X,M\n";
  for (int i = 1; i <= 250; ++i) csv << i << ",,,,,,,\n";
  open(kTypesSchema, csv.str(), "BOSS", "[Ahead]x[ESC]");
  statistic(kStatisticCount, "N", "V");
  // The x waits from the start, yet 100 of the 250 rows are counted, so the keyboard is not polled
  // at every row. Esc then answers the one question, and the count reached so far is stored as the
  // result.
  EXPECT_EQ(variable("V"), "100");
  EXPECT_EQ(control_->questions_asked(), 1u);
}

}  // namespace
}  // namespace marlin::testing

namespace marlin::testing {
namespace {

TEST_F(RowDisplayTest, ANullInATextShorterThanFourShowsAsNull) {
  // The null mark used for other columns takes four bytes, but KIND holds two, so a null here has
  // to be recognised from less than the whole mark.
  open("table ITEMS\n  ID INTEGER\n  KIND TEXT 2\n", "ID,KIND\n1,ab\n2,\n");
  list(0, {{"all"}}, "ITEMS");
  std::vector<std::string> lines = printed();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[2].find("ab"), std::string::npos);
  // After the two heading lines, index 3 is the row with the empty KIND. It must show the null
  // text, and no 0xFF byte of the mark may come through as a character.
  EXPECT_NE(lines[3].find("-0-"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[3].find('\xFF'), std::string::npos);
}

}  // namespace
}  // namespace marlin::testing
