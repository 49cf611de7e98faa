// Views read through the selections: the join, the conditions, the one-table
// layout, NOTE values in the combined row and damaged definitions.
#include "engine/views/view_selection.h"

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "conditions_fixture.h"
#include "engine/sort/selection_sort.h"
#include "engine/views/view_condition_text.h"
#include "engine/views/view_index.h"

namespace marlin::testing {
namespace {

// Builds small databases from schema text and rows, reads views through the same selection calls
// as tables, and compares the combined rows as text. The path runs through ViewTest::rows, which
// prepares an optional condition, opens a cursor through the sorter and fetches to the end, while
// describe turns each record into text. Other tests alter the catalog or the row file between
// opening the database and reading the view, then look at the reported error. The index tests call
// install_views again with their own factory, to see which keys are looked up and how many rows
// come back.
constexpr const char* kSchema = R"(system-tables
table CUST
  CUSTNO INTEGER
  NAME TEXT 10
table ORD
  ORDNO INTEGER
  CUSTNO INTEGER
  AMOUNT INTEGER
table CITY
  TOWN TEXT 10
view CO CUST ORD
view BIG CUST ORD where AMOUNT > 10
view ONE ORD where AMOUNT <> 20
view APART CUST CITY
)";

// Customer 3 has no order and order 13 names customer 9, who does not exist, so a correct join
// drops both. Order 12 has the amount 20, which passes the condition of BIG but is the one value
// that ONE excludes.
const std::vector<std::pair<std::string, std::string>> kRows = {
    {"CUST", "CUSTNO,NAME\n1,Ann\n2,Bob\n3,Cy\n"},
    {"ORD", "ORDNO,CUSTNO,AMOUNT\n10,1,5\n11,1,50\n12,2,20\n13,9,99\n"},
    {"CITY", "TOWN\nOslo\n"},
};

class ViewTest : public ConditionsTest {
 protected:
  // The base fixture is set up first, because install_views is handed its selections, database and
  // engine.
  void SetUp() override {
    ConditionsTest::SetUp();
    install_views(sel(), db(), *engine);
  }

  // Every combined row as "COLUMN=value ..." over the view's columns.
  std::vector<std::string> rows(const std::string& view, const std::string& condition = "",
                                const std::vector<std::pair<std::string, bool>>& order = {}) {
    // The condition is passed to open_selection by pointer and is itself built on the clause, so
    // both live at function level until the cursor is closed. The clause is declared first and so
    // is destroyed after the condition that uses it.
    std::unique_ptr<WhereClause> clause;
    std::optional<ClauseRowCondition> user;
    if (!condition.empty()) {
      clause = prepare(condition, view);
      // A condition that fails to prepare gives one odd row instead of an empty list, so that a
      // test expecting no rows cannot pass by accident.
      if (!clause) return {"does not prepare"};
      user.emplace(*engine, *clause);
    }
    const int16_t t = table_number(view);
    RowCursor cursor = sel().make_work_cursor();
    std::vector<std::string> out;
    std::vector<int16_t> columns;
    SelectionSorter::Request request;
    // The sort keys are split over two lists that must stay in step: entry i of columns goes to
    // open_selection, entry i of request.descending to the sorter.
    for (const auto& [name, descending] : order) {
      columns.push_back(db().catalog().find_column(std::string_view(name), t).column);
      request.descending.push_back(descending);
    }
    SelectionSorter sorter(db(), sel(), [] { return false; });
    sorter.install();
    const Opened opened =
        sorter.open_sorted(request, [&] { return sel().open_selection(t, user ? &*user : nullptr, columns, cursor); });
    // The sorter is a local object, so the selections let go of it as soon as the open is done.
    // The fetches below run without it, also for a sorted view.
    sel().set_sorter({});
    // Any other result of the open leaves the list empty. Tests that care about the reason clear
    // reporter_.errors beforehand and read the code afterwards.
    if (opened == Opened::kRows) {
      FarPtr record;
      while (sel().fetch_next(cursor, &record) == Fetch::kRow) out.push_back(describe(t, record));
    }
    sel().close_cursor(cursor);
    return out;
  }

  // Turns one record into text. The data length is a 16-bit word at byte 8 of the record and the
  // data starts at byte 10; the column offsets count from the start of the data.
  std::string describe(int16_t t, FarPtr record) {
    const Catalog& c = db().catalog();
    const uint16_t length = mem_.read16(record.plus(8));
    auto data = mem_.bytes(record.plus(10), length);
    std::string s;
    for (int k = 0; k < c.get_table_info(t).column_count; ++k) {
      ColumnInfo col = c.get_column_info(c.table_column(t, k));
      std::string v;
      const uint8_t* slot = data.data() + col.offset;
      if (col.abs_type() == kNote) {
        // A NOTE slot holds two words: where the text starts, as a word number counted from 1, and
        // its length in bytes. Word 7 therefore means byte 2 * (7 - 1) = 12 of the data.
        const uint16_t word = le16(slot), n = le16(slot + 2);
        v.assign(reinterpret_cast<const char*>(data.data() + 2 * (word - 1)), n);
        // A null note is a value of exactly four bytes holding the null number. The length is
        // tested first, so a shorter note is not read as 32 bits.
        if (n == 4 && le32(data.data() + 2 * (word - 1)) == 0x7FFFFFFF)
          v = "null";
        else
          v = std::to_string(n) + " bytes";
      } else if (le32(slot) == 0x7FFFFFFF) {
        // The null test comes before the type is looked at, so a text slot also counts as null
        // when its first four bytes hold that number.
        v = "null";
      } else if (col.abs_type() == kText) {
        v.assign(reinterpret_cast<const char*>(slot), size_t(col.length));
        // For a slot of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so
        // the whole text is erased.
        v.erase(v.find_last_not_of(' ') + 1);
      } else {
        v = std::to_string(le32s(slot));
      }
      s += (k ? " " : "") + col.name_text() + "=" + v;
    }
    return s;
  }
};

TEST_F(ViewTest, JoinsOnTheSharedColumnWithBothConditions) {
  open(kSchema, kRows);
  EXPECT_EQ(rows("CO"), (std::vector<std::string>{
                            "CUSTNO=1 NAME=Ann ORDNO=10 AMOUNT=5",
                            "CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50",
                            "CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20",
                        }));
  // The view's own condition, then (view) AND (user).
  EXPECT_EQ(rows("BIG"),
            (std::vector<std::string>{"CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50", "CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20"}));
  EXPECT_EQ(rows("BIG", "NAME = Bob"), std::vector<std::string>{"CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20"});
  // This shows that the user's condition is taken as a unit. If the two texts were simply strung
  // together and AND bound before OR, the part NAME = Ann would stand alone and let in order 10
  // with its amount of 5.
  EXPECT_EQ(rows("BIG", "AMOUNT < 30 OR NAME = Ann"),
            (std::vector<std::string>{"CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50", "CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20"}));
  // LIMIT counts combined rows, not customers: Ann's two orders use it up, and Bob's row no longer
  // comes.
  EXPECT_EQ(rows("CO", "LIMIT = 2"),
            (std::vector<std::string>{"CUSTNO=1 NAME=Ann ORDNO=10 AMOUNT=5", "CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50"}));
  EXPECT_EQ(rows("CO", "COUNT = LAST"), std::vector<std::string>{"CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20"});
  // A view as the table of a sub-selection.
  EXPECT_EQ(select("CUSTNO IN (SELECT CUSTNO FROM BIG WHERE AMOUNT < 30)", "CUST"), std::vector<int32_t>{2});
  reporter_.errors.clear();
  EXPECT_TRUE(rows("CO", "NAME = Zed").empty());
  EXPECT_EQ(reporter_.last_error(), 2059);
}

TEST_F(ViewTest, SortedViewsComeInTheKeysOrderAndLeaveNoFiles) {
  open(kSchema, kRows);
  EXPECT_EQ(rows("CO", "", {{"AMOUNT", true}}),
            (std::vector<std::string>{"CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50", "CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20",
                                      "CUSTNO=1 NAME=Ann ORDNO=10 AMOUNT=5"}));
  // Each name has one row left after the condition, so NAME decides the order alone and the second
  // key only has to be accepted.
  EXPECT_EQ(rows("CO", "AMOUNT > 5", {{"NAME", true}, {"ORDNO", false}}),
            (std::vector<std::string>{"CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20", "CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50"}));
  // The one-table view's repacked slots hold while its sorted rows are read.
  const int16_t one = table_number("ONE");
  const Catalog& c = db().catalog();
  db().catalog().columns[size_t(c.table_column(one, 2))].position = 40;
  EXPECT_EQ(rows("ONE", "", {{"AMOUNT", true}}),
            (std::vector<std::string>{"ORDNO=13 CUSTNO=9 AMOUNT=99", "ORDNO=11 CUSTNO=1 AMOUNT=50",
                                      "ORDNO=10 CUSTNO=1 AMOUNT=5"}));
  EXPECT_EQ(c.columns[size_t(c.table_column(one, 2))].position, 40);
  // Only the database's own files may remain in the directory; a work file left by the sort would
  // show up here by its extension.
  for (const auto& entry : std::filesystem::directory_iterator(root_))
    EXPECT_EQ(entry.path().extension(), ".kdf") << entry.path();
}

TEST_F(ViewTest, OneTableViewListsItsRowsUnderTheViewsLayoutAndPutsTheCatalogBack) {
  open(kSchema, kRows);
  const int16_t one = table_number("ONE");
  std::vector<int16_t> positions;
  const Catalog& c = db().catalog();
  for (int k = 0; k < 3; ++k) positions.push_back(c.columns[size_t(c.table_column(one, k))].position);
  EXPECT_EQ(rows("ONE"), (std::vector<std::string>{"ORDNO=10 CUSTNO=1 AMOUNT=5", "ORDNO=11 CUSTNO=1 AMOUNT=50",
                                                   "ORDNO=13 CUSTNO=9 AMOUNT=99"}));
  // A layout with a gap: repacked while the view is read, back afterwards,
  // also when the reading stops half way.
  db().catalog().columns[size_t(c.table_column(one, 2))].position = 40;
  EXPECT_EQ(rows("ONE", "ORDNO = 13"), std::vector<std::string>{"ORDNO=13 CUSTNO=9 AMOUNT=99"});
  EXPECT_EQ(c.columns[size_t(c.table_column(one, 2))].position, 40);
  {
    // The cursor is opened directly, not through rows, because the repacked layout can only be
    // seen while the cursor is open. It is closed without a single fetch, which covers a reading
    // that stops early.
    RowCursor cursor = sel().make_work_cursor();
    ASSERT_EQ(sel().open_selection(one, nullptr, {}, cursor), Opened::kRows);
    // Positions count 16-bit words from 1. The two integers before this column take two words
    // each, so the repacked place is 1 + 2 + 2 = 5.
    EXPECT_EQ(c.columns[size_t(c.table_column(one, 2))].position, 5);
    sel().close_cursor(cursor);
  }
  EXPECT_EQ(c.columns[size_t(c.table_column(one, 2))].position, 40);
}

// CUST and CITY have no column name in common. The view does not fall back to pairing every row
// with every other; it ends with the same code as a condition that no row satisfies.
TEST_F(ViewTest, TablesWithoutASharedColumnGiveNoRows) {
  open(kSchema, kRows);
  reporter_.errors.clear();
  EXPECT_TRUE(rows("APART").empty());
  EXPECT_EQ(reporter_.last_error(), 2059);
}

TEST_F(ViewTest, LongNotesAreCutToTheRowsLimitWithAWarning) {
  open(R"(system-tables
table A
  K INTEGER
  FILL TEXT 3000
table B
  K INTEGER
  MEMO NOTE
view AB A B
)",
       {{"A", "K,FILL\n1,x\n"}, {"B", "K,MEMO\n1," + std::string(2000, 'm') + "\n1,short\n"}});
  reporter_.texts.clear();
  // The sum behind the expected length: 4 bytes for K, 3000 for FILL and 4 for the slot of MEMO
  // itself make 3008, and 4096 - 3008 leaves 1088 for the note's text.
  auto got = rows("AB");
  ASSERT_EQ(got.size(), 2u);
  // 4096 bytes: the 3000-byte text slot and two integer slots, the rest
  // for the note.
  EXPECT_NE(got[0].find("MEMO=1088 bytes"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("MEMO=5 bytes"), std::string::npos) << got[1];
  // Two rows were read but only the first note was cut, so there is exactly one warning.
  EXPECT_EQ(reporter_.texts, std::vector<std::string>{"truncated MEMO"});
}

TEST_F(ViewTest, DamagedDefinitionsAreRefusedClearly) {
  // The damage function runs on the catalog in memory after the database is open and before the
  // view is read. Code 43 is expected when the system tables that describe views are themselves
  // unusable, 2038 when they can be read but name a table that is not there.
  struct Case {
    const char* what;
    std::string schema_tail;
    std::function<void(Catalog&)> damage;
    int16_t error;
  };
  const std::string base = "table T\n  N INTEGER\n";
  const std::vector<Case> cases = {
      {"no VIEWS table", base + "view V T\n",
       [](Catalog& c) { c.tables[size_t(c.find_table(std::string_view("VIEWS")).table)].name = make_name8("GONE"); },
       43},
      {"a VIEWS row names a missing table", base + "view V T\n",
       [](Catalog& c) { c.tables[size_t(c.find_table(std::string_view("T")).table)].name = make_name8("U"); }, 2038},
      {"VIEWS lacks its third column", base + "view V T\n",
       [](Catalog& c) { c.tables[size_t(c.find_table(std::string_view("VIEWS")).table)].column_count = 2; }, 43},
      {"VIEWWHER holds no note", base + "view V T where N > 1\n",
       [](Catalog& c) {
         auto t = c.find_table(std::string_view("VIEWWHER")).table;
         c.columns[size_t(c.table_column(t, 1))].type = kInteger;
       },
       43},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case builds its database anew, so the damage done to the catalog by one case does not
    // reach the next.
    db().close_database();
    open(k.schema_tail, {{"T", "N\n1\n2\n"}});
    k.damage(db().catalog());
    reporter_.errors.clear();
    EXPECT_TRUE(rows("V").empty());
    // The first error is compared, since the cause is reported before anything that follows from
    // it. With no error at all the value is 0, which matches none of the cases.
    EXPECT_EQ(reporter_.errors.empty() ? 0 : reporter_.errors.front(), k.error);
  }
}

TEST_F(ViewTest, DamagedTokenListsAreRefused) {
  open("table T\n  N INTEGER\nview V T where N > 1\n", {{"T", "N\n1\n2\n"}});
  // The view is read once undamaged, so the refusal further down can only come from the changed
  // bytes.
  EXPECT_EQ(rows("V"), std::vector<std::string>{"N=2"});
  // The token list lies in the row file: its first token's unit points
  // beyond the text area.
  std::vector<uint8_t> file = read_host("T2.kdf");
  // Building the same tokens again gives the byte sequence to search for, so the test needs no
  // fixed offset into the file. The assertion on the result guards the write through the iterator.
  std::vector<uint8_t> list = make_token_list({"N", ">", "1"});
  auto at = std::search(file.begin(), file.end(), list.begin(), list.end());
  ASSERT_NE(at, file.end());
  put_le16(&*(at + 4), 200);
  // The file is replaced while the database is closed, and the reopened database then reads the
  // altered list.
  db().close_database();
  write_host("T2.kdf", file);
  ASSERT_TRUE(db().open_database("D:\\T", 1));
  reporter_.errors.clear();
  EXPECT_TRUE(rows("V").empty());
  EXPECT_EQ(reporter_.errors.empty() ? 0 : reporter_.errors.front(), 43);
}

// An index that names every row of its table, or cannot be read: the view
// must give the rows a scan gives, and end with ErrorCode 7 on a failure.
struct FakeIndex final : LevelIndex {
  // Must be set before the first lookup, since find walks this database's catalog and rows.
  Database* db = nullptr;
  bool fail = false;
  bool fatal = false;
  std::vector<std::string> keys;  // the columns looked up, with their key's first byte
  // Notes the key before it can fail, so failed lookups are recorded as well. On success it
  // returns the positions of all rows of the column's table, whatever the key, which leaves the
  // comparing to the view's level.
  bool find(const ColumnInfo& column, std::span<const uint8_t> value, std::vector<int32_t>& positions) override {
    keys.push_back(column.name_text() + ":" + std::to_string(le32s(value.data())));
    // Tested before fail, because the last part of the test leaves fail set when it turns fatal
    // on.
    if (fatal) throw FatalError(52);
    if (fail) return false;
    for (int t = 0; t < db->catalog().table_count(); ++t) {
      // Finds the table that owns the column by its number range. Column numbers count from 0 and
      // first_column from 1, so a table with first_column 4 and three columns owns the numbers 3,
      // 4 and 5.
      TableInfo info = db->catalog().get_table_info(int16_t(t));
      if (column.column_number < info.first_column - 1 ||
          column.column_number >= info.first_column - 1 + info.column_count)
        continue;
      std::vector<uint8_t> buffer(dbfile::kRowReadBuffer);
      // Follows the chain of rows: the first four bytes of a record hold the position of the next
      // one, and a value of 0 or below ends the walk. The position is stored before it is
      // overwritten.
      for (int32_t at = info.first_row; at > 0;) {
        db->rows().read_record(at, buffer);
        positions.push_back(at);
        at = le32s(buffer.data());
      }
    }
    return true;
  }
};

TEST_F(ViewTest, IndexedLevelsLookUpTheirKeysAndTheLevelStillFilters) {
  open(kSchema, kRows);
  FakeIndex index;
  index.db = &db();
  // The factory has to hand over an object that the view owns. This thin one passes each lookup on
  // to the test's single FakeIndex, whose flags and recorded keys stay within the test's reach.
  struct Forward final : LevelIndex {
    FakeIndex& to;
    explicit Forward(FakeIndex& f) : to(f) {}
    bool find(const ColumnInfo& c, std::span<const uint8_t> v, std::vector<int32_t>& p) override {
      return to.find(c, v, p);
    }
  };
  install_views(sel(), db(), *engine, [&index] { return std::make_unique<Forward>(index); });
  // ORD.CUSTNO indexed: ORD is read by its link for each customer.
  Catalog& c = db().catalog();
  const int16_t ord = table_number("ORD");
  // A nonzero anchor makes the planner treat the column as indexed, and setting it back to 0
  // further down undoes that. FakeIndex does not look at the number.
  c.columns[size_t(c.table_column(ord, 1))].index_anchor = 7;
  const std::vector<std::string> joined = {"CUSTNO=1 NAME=Ann ORDNO=10 AMOUNT=5",
                                           "CUSTNO=1 NAME=Ann ORDNO=11 AMOUNT=50",
                                           "CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20"};
  // Each lookup names all four orders, so three customers produce twelve candidates. Only three
  // rows may come out, which proves that the link is still compared after the lookup.
  EXPECT_EQ(rows("CO"), joined);
  // Customer 3 is looked up as well, although no order matches: the keys come from the outer rows
  // before anything is known about the inner ones.
  EXPECT_EQ(index.keys, (std::vector<std::string>{"CUSTNO:1", "CUSTNO:2", "CUSTNO:3"}));
  // A constant key on an indexed column of the first level.
  index.keys.clear();
  c.columns[size_t(c.table_column(ord, 1))].index_anchor = 0;
  c.columns[size_t(c.table_column(ord, 2))].index_anchor = 7;
  EXPECT_EQ(rows("CO", "AMOUNT = 20"), std::vector<std::string>{"CUSTNO=2 NAME=Bob ORDNO=12 AMOUNT=20"});
  // One lookup is enough, because the key is a constant from the condition and does not change
  // with an outer row.
  EXPECT_EQ(index.keys, std::vector<std::string>{"AMOUNT:20"});
  // An index that cannot be read ends the view with ErrorCode 7.
  index.fail = true;
  reporter_.errors.clear();
  EXPECT_TRUE(rows("CO", "AMOUNT = 20").empty());
  EXPECT_EQ(reporter_.errors.empty() ? 0 : reporter_.errors.front(), 7);
  // A fatal error while a one-table view is read: its layout is put back
  // as the cursor goes.
  index.fatal = true;
  const int16_t one = table_number("ONE");
  // The gap makes the restoring visible: with the packed position 5 the value would be the same
  // during and after the reading.
  c.columns[size_t(c.table_column(one, 2))].position = 40;
  EXPECT_THROW(rows("ONE", "AMOUNT = 20"), FatalError);
  EXPECT_EQ(c.columns[size_t(c.table_column(one, 2))].position, 40);
}

TEST_F(ViewTest, RealIndexesServeLinksAndKeysWithTheScansRows) {
  // NAME links the tables; "ABCDE" and "ABEDC" share their index key (the
  // third and fifth characters swapped), so the lookup names both and the
  // link removes the wrong one.
  open(R"(system-tables
table P
  NAME TEXT 10
  CITY TEXT 8
table Q
  NAME TEXT 10
  N INTEGER
index Q NAME
index Q N
view PQ P Q
)",
       {{"P", "NAME,CITY\nABCDE,Oslo\nXY,Rome\n"},
        {"Q", "NAME,N\nABEDC,1\nABCDE,2\nXY,3\nABCDE,4\n,5\n"}});
  const std::vector<std::string> joined = {"NAME=ABCDE CITY=Oslo N=2", "NAME=ABCDE CITY=Oslo N=4",
                                           "NAME=XY CITY=Rome N=3"};
  // Passes lookups to the real index and notes how many positions each one gave. The counts go to
  // a vector owned by the test, since the factory makes these objects and the view holds them.
  struct Counting final : LevelIndex {
    DatabaseLevelIndex real;
    std::vector<size_t>* found;
    Counting(Database& db, std::vector<size_t>* f) : real(db), found(f) {}
    bool find(const ColumnInfo& c, std::span<const uint8_t> v, std::vector<int32_t>& p) override {
      const bool ok = real.find(c, v, p);
      // This is the size of the whole vector, so it equals the hits of one lookup only if the
      // caller passes an empty one. The expected 3 and 1, not 3 and 4, depend on that.
      found->push_back(p.size());
      return ok;
    }
  };
  std::vector<size_t> found;
  install_views(sel(), db(), *engine, [&] { return std::make_unique<Counting>(db(), &found); });
  EXPECT_EQ(rows("PQ"), joined);
  // Checked right after the first reading, as later ones add their own counts to the same vector.
  EXPECT_EQ(found, (std::vector<size_t>{3, 1}));  // ABCDE names the colliding ABEDC too
  EXPECT_EQ(rows("PQ", "N = 4"), std::vector<std::string>{"NAME=ABCDE CITY=Oslo N=4"});
  // The row with N = 1 is the colliding ABEDC, which has no partner in P. If the link were not
  // compared after the lookup, it would appear here joined to ABCDE.
  EXPECT_EQ(rows("PQ", "N = 1"), std::vector<std::string>{});
  // The same through scans.
  install_views(sel(), db(), *engine, [] { return nullptr; });
  EXPECT_EQ(rows("PQ"), joined);
  EXPECT_EQ(rows("PQ", "N = 4"), std::vector<std::string>{"NAME=ABCDE CITY=Oslo N=4"});
}

TEST(ViewConditionText, TokensAreJoinedAndQuotedWhereTheyHoldBlanks) {
  struct Case {
    std::vector<std::string> tokens;
    std::string text;
  };
  // Every token is followed by a blank, the last one included. Inner quotes are doubled, while a
  // token in parentheses or already in quotes is left as it is despite its blanks or quotes.
  const std::vector<Case> cases = {
      {{"CITY", "=", "New York"}, "CITY = \"New York\" "},
      {{"NAME", "=", "say \"hi\" now"}, "NAME = \"say \"\"hi\"\" now\" "},
      {{"N", "=", "(A + 1)"}, "N = (A + 1) "},
      {{"N", "=", "\"12\""}, "N = \"12\" "},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rebuild_condition_text(make_token_list(c.tokens), '"'), c.text);
  // The settings' quote character.
  EXPECT_EQ(rebuild_condition_text(make_token_list({"A", "B C"}), '\''), "A 'B C' ");
  // Beyond the limit, and a text area the NOTE does not hold.
  std::vector<uint8_t> big = make_token_list({std::string(2000, 'x'), std::string(1000, 'y')});
  // With a blank after each token the text would come to 2001 + 1001 = 3002 characters. The result
  // is then empty rather than a shortened condition, which could select other rows.
  EXPECT_FALSE(rebuild_condition_text(big, '"'));
  std::vector<uint8_t> cut = make_token_list({"AB", "CD"});
  // Only the end of the buffer goes. The token entries are unchanged and so describe more text
  // than is left.
  cut.resize(cut.size() - 4);
  EXPECT_FALSE(rebuild_condition_text(cut, '"'));
}

}  // namespace
}  // namespace marlin::testing
