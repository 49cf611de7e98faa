// kdf and views: the schema's view lines, `kdf view`'s checks, kdf check on
// damaged views, the dump and the SQLite views.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "tools/kdf/check.h"
#include "tools/kdf/query_engine.h"
#include "tools/kdf/views.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema = R"(table CUST
  CUSTNO INTEGER
  NAME TEXT 10
table ORD
  ORDNO INTEGER
  CUSTNO INTEGER
  NAME TEXT 20
  QTY INTEGER
view CO CUST ORD where QTY > 5 AND NAME <> "Big Co"
)";

class KdfViews : public EngineTest {
 protected:
  kdf::Store store() {
    std::string why;
    auto s = kdf::Store::read(host("DB"), &why);
    EXPECT_TRUE(s) << why;
    return s ? *s : kdf::Store::empty();
  }
};

TEST_F(KdfViews, SchemaViewHasTheTablesColumnsOnceAndReadsBack) {
  make_database("DB", kSchema);
  kdf::Store s = store();
  const Catalog& c = s.catalog;
  auto v = c.find_table(std::string_view("CO"));
  ASSERT_EQ(v.kind, TableKind::kView);
  std::vector<std::string> columns;
  for (int k = 0; k < c.get_table_info(v.table).column_count; ++k) {
    ColumnInfo col = c.get_column_info(c.table_column(v.table, k));
    columns.push_back(col.name_text() + ":" + std::to_string(col.offset) + ":" + std::to_string(col.length));
  }
  // NAME is shared: the longer TEXT wins; slots follow each other.
  EXPECT_EQ(columns, (std::vector<std::string>{"CUSTNO:0:4", "NAME:4:20", "ORDNO:24:4", "QTY:28:4"}));
  // VIEWS and VIEWWHER were made for it.
  EXPECT_EQ(c.find_table(std::string_view("VIEWS")).kind, TableKind::kTable);
  EXPECT_EQ(kdf::describe_views(s, kdf::settings_of(s)), "view CO CUST ORD where QTY > 5 AND NAME <> \"Big Co\"\n");
  EXPECT_TRUE(kdf::check_database(host("DB")).ok());
}

TEST_F(KdfViews, DefinitionsThatCannotWorkAreRefused) {
  make_database("DB", kSchema + std::string("table ODD\n  CUSTNO TEXT 4\n"));
  kdf::Store s = store();
  const Settings settings = kdf::settings_of(s);
  struct Case {
    kdf::SchemaView view;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {{"CO", {"CUST"}, ""}, "already in use"},
      {{"V", {"NOPE"}, ""}, "does not exist"},
      {{"V", {"CO"}, ""}, "no plain table"},
      {{"V", {"CUST", "CUST"}, ""}, "twice"},
      {{"V", {"CUST", "ODD"}, ""}, "two types"},
      {{"V", {"CUST"}, "NAME = "}, "does not compile"},
      {{"V", {"CUST"}, "NAME = \"open"}, "not closed"},
      {{"V", {"CUST"}, "NAME = \"(a b)\""}, "parentheses"},
      {{"VERYLONGNAME", {"CUST"}, ""}, "1 to 8"},
  };
  for (const Case& k : cases) {
    kdf::Store copy = s;
    std::string why;
    EXPECT_FALSE(kdf::add_view(copy, k.view, settings, kDefaultPasswordKey, &why)) << k.view.name;
    EXPECT_NE(why.find(k.reason), std::string::npos) << why;
    EXPECT_EQ(copy.catalog.table_count(), s.catalog.table_count());
  }
}

TEST_F(KdfViews, TokensKeepWhatTheTextSays) {
  struct Case {
    const char* where;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"CITY = \"New York\"", {"CITY", "=", "New York"}},
      {"NAME = \"O\"\"Neil\"", {"NAME", "=", "\"O\"\"Neil\""}},
      {"N=( A + 1 )  AND  X", {"N=(", "A", "+", "1", ")", "AND", "X"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kdf::condition_tokens(c.where, '"', nullptr), c.tokens) << c.where;
}

TEST_F(KdfViews, CheckNamesWhatIsWrongWithAView) {
  make_database("DB", kSchema);
  kdf::Store s = store();
  // The view column NAME renamed: none of its tables has it.
  auto v = s.catalog.find_table(std::string_view("CO")).table;
  s.catalog.columns[size_t(s.catalog.table_column(v, 1))].name = make_name8("GONE");
  // A base table that no longer exists under its name.
  s.catalog.tables[size_t(s.catalog.find_table(std::string_view("ORD")).table)].name = make_name8("ORDERS");
  std::string why;
  ASSERT_TRUE(s.write(host("DB"), &why)) << why;
  kdf::CheckReport r = kdf::check_database(host("DB"));
  ASSERT_FALSE(r.ok());
  std::string all;
  for (const std::string& p : r.problems) all += p + "\n";
  EXPECT_NE(all.find("view CO: table ORD does not exist"), std::string::npos) << all;
  EXPECT_NE(all.find("view CO: column GONE is in none of its tables"), std::string::npos) << all;
}

TEST_F(KdfViews, SqliteViewsJoinOnTheSharedColumns) {
  make_database("DB", kSchema + std::string("view PAT CUST where NAME = A*\n"));
  kdf::Store s = store();
  std::vector<std::string> left_out;
  auto views = kdf::sqlite_views(s, kdf::settings_of(s), &left_out);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0],
            "CREATE VIEW \"CO\" AS SELECT * FROM (SELECT \"CUST\".\"CUSTNO\" AS \"CUSTNO\", \"CUST\".\"NAME\" AS "
            "\"NAME\", \"ORD\".\"ORDNO\" AS \"ORDNO\", \"ORD\".\"QTY\" AS \"QTY\" FROM \"CUST\", \"ORD\" WHERE "
            "\"CUST\".\"CUSTNO\" = \"ORD\".\"CUSTNO\" AND \"CUST\".\"NAME\" = \"ORD\".\"NAME\") WHERE \"QTY\" > 5 AND "
            "\"NAME\" <> 'Big Co' COLLATE NOCASE");
  // A pattern has no plain SQL form: the view is named, not made wrongly.
  EXPECT_EQ(left_out, std::vector<std::string>{"PAT"});
}

// kdf's query reads a view of one table whose columns lie apart from one
// another (as another writer may lay them out): the selection repacks the
// slots while it reads, and the rows are laid out under that layout.
TEST_F(KdfViews, QueryOfAOneTableViewTakesTheRepackedLayout) {
  make_database("DB", "system-tables\ntable ORD\n  ORDNO INTEGER\n  QTY INTEGER\nview ONE ORD\n",
                {{"ORD", "ORDNO,QTY\n10,5\n11,7\n"}});
  kdf::Store s = store();
  const int16_t one = s.catalog.find_table(std::string_view("ONE")).table;
  s.catalog.columns[size_t(s.catalog.table_column(one, 1))].position = 9;  // QTY at byte 16, not 4
  s.catalog.tables[size_t(one)].row_words = 10;
  std::string why;
  ASSERT_TRUE(s.write(host("DB"), &why)) << why;

  kdf::QueryRequest request;
  request.base = host("DB");
  request.table = "ONE";
  request.condition = "QTY > 5";
  auto result = kdf::run_query(request, &why);
  ASSERT_TRUE(result) << why;
  EXPECT_EQ(kdf::listing_text(*result),
            " ORDNO      QTY\n"
            " ---------- ----------\n"
            "         11          7\n");
}

}  // namespace
}  // namespace marlin::testing
