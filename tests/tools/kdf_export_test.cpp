/*
 * Runs one table through kdf's CSV and SQLite paths and compares the results with fixed text. Each
 * test builds DB from kSchema and kRows, then reads it into a kdf::Store, on which the later kdf
 * calls work. kRows is both the input and the expected export, so it must keep the exact form
 * table_csv writes, down to quoting and trailing zeros. Refused loads and deletes are checked on
 * the store itself, by its row file length and row count.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/engine/engine_fixture.h"
#include "tests/tools/sqlite_readback.h"
#include "tools/kdf/csv.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table T\n  N INTEGER\n  NAME TEXT 8\n  PRICE CURRENCY\n  DAY DATE\n  AT TIME\n  R REAL\n  D DOUBLE\n"
    "  REMARK NOTE\n";
// Values as export writes them (dates with four-digit years, numbers with
// the digits they need), nulls as empty fields, a note with a comma, quotes
// and a line end.
constexpr const char* kRows =
    "N,NAME,PRICE,DAY,AT,R,D,REMARK\n"
    "1,bolt,$1.25,12/31/1887,10:30:00,1.5,2.25,\"one, \"\"two\"\"\nthree\"\n"
    "-7,,,,,,,\n"
    "999999999,nut,\"-$1,000.00\",02/29/1988,23:59:59,0.1,-1e+20,x\n";

using KdfExport = EngineTest;

TEST_F(KdfExport, CsvRoundTripsThroughTheDatabase) {
  make_database("DB", kSchema, {{"T", kRows}});
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store) << why;
  std::string csv = kdf::table_csv(*store, 0, kdf::settings_of(*store), false, &why);
  EXPECT_EQ(csv, kRows);
}

TEST_F(KdfExport, BadInputLoadsNothing) {
  make_database("DB", kSchema, {{"T", kRows}});
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store);
  Settings st;
  FormContext forms{st, 1988, nullptr};
  struct Case {
    const char* csv;
    const char* reason;
  } cases[] = {
      {"N\n1\nx\n", "T.csv:3: N"},
      {"N,NAME\n1,toolongname\n", "longer than 8"},
      {"N,NOSUCH\n1,2\n", "no column"},
      {"N,N\n1,2\n", "twice"},
      {"N,NAME\n1\n", "1 fields"},
      {"N,NAME\n1,\"open\n", "T.csv:2: the quote"},
      {"N,NAME\n1,\"a\"b\n", "T.csv:2: text after"},
      {"N,NAME\n1,ok\n2,\"a\nb\",3\n", "T.csv:3: 3 fields"},
      {"DAY\n02/30/88\n", "DAY"},
  };
  for (const Case& c : cases) {
    int32_t before = store->row_file_length();
    EXPECT_EQ(kdf::load_csv(*store, "T", c.csv, kdf::CsvOptions{"T.csv"}, forms, &why), -1) << c.csv;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.csv << ": " << why;
    // In the first case a good row precedes the bad one, and it must not stay behind either.
    EXPECT_EQ(store->row_file_length(), before) << c.csv;
  }
  // The table has three rows, so 4 names none; the valid 1 beside it must not be deleted.
  EXPECT_EQ(kdf::delete_rows(*store, "T", {1, 4}, &why), -1);
  EXPECT_EQ(store->catalog.tables[0].row_count, 3);
}

TEST_F(KdfExport, SqliteGetsEveryRowWithNulls) {
  make_database("DB", kSchema, {{"T", kRows}});
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store);
  std::string text;
  sqlite_readback(*store, host("t.sqlite"), host("out.txt"),
                  "SELECT N, typeof(PRICE), PRICE, DAY, AT, R, typeof(D), D, NAME IS NULL, REMARK IS NULL FROM T "
                  "ORDER BY N;",
                  text);
  // A skip or fatal failure inside the helper returns only from the helper, so the test must leave
  // by itself.
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(text,
            "-7|null|||||null||1|1\n"
            "1|real|1.25|1887-12-31|10:30:00|1.5|real|2.25|0|0\n"
            "999999999|integer|-1000|1988-02-29|23:59:59|0.1|real|-1.0e+20|0|0\n");
}

}  // namespace
}  // namespace marlin::testing
