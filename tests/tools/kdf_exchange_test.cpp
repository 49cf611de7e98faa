// Data in and out of kdf without loss: a CSV written by export loads back
// into the same row bytes (UTF-8 and code page 437 alike), UTF-8 input is
// converted or refused with its place named, SQLite gets typed values, and a
// dump reads back as the schema it shows.
#include "kdf_cli_fixture.h"

namespace marlin {
namespace {

using KdfExchange = KdfCommandLine;

const char kSchema[] =
    "table T\n  N INTEGER\n  NAME TEXT 12\n  PRICE CURRENCY\n  DAY DATE\n  AT TIME\n  R REAL\n  D DOUBLE\n"
    "  REMARK NOTE\n";
// Dates in three centuries, numbers that a display form would round, texts
// with characters of the upper half of code page 437, a note with line ends.
const char kRows[] =
    "\xEF\xBB\xBFN,NAME,PRICE,DAY,AT,R,D,REMARK\n"
    "1,Müller,\"$12,345,678,901.25\",12/31/1887,10:30:05,0.1,0.3333333333333333,\"one, \"\"two\"\"\nthree\"\n"
    "2,½ price,-0.05,01/01/2031,00:00:00,1.2345679e+30,-1e-300,naïve ░▒▓\n"
    "3,,,,,,,\n";

TEST_F(KdfExchange, ExportedCsvLoadsBackIntoTheSameRows) {
  write("t.schema", kSchema);
  write("t.csv", kRows);
  ASSERT_EQ(run("create A t.schema && '" + kdf_.string() + "' load A T t.csv"), 0) << err_;
  ASSERT_EQ(run("export A --csv utf8 && '" + kdf_.string() + "' export A --csv cp437 --cp437"), 0) << err_;
  const std::string utf8 = read("utf8/T.csv");
  EXPECT_NE(utf8.find("1,Müller,\"$12,345,678,901.25\",12/31/1887,10:30:05,0.1,0.3333333333333333,"), std::string::npos)
      << utf8;
  EXPECT_NE(read("cp437/T.csv").find("1,M\x81ller,"), std::string::npos);
  ASSERT_EQ(run("create B t.schema && '" + kdf_.string() + "' load B T utf8/T.csv"), 0) << err_;
  ASSERT_EQ(run("create C t.schema && '" + kdf_.string() + "' load C T cp437/T.csv --cp437"), 0) << err_;
  const std::string rows = read("A2.kdf");
  EXPECT_EQ(read("B2.kdf"), rows);
  EXPECT_EQ(read("C2.kdf"), rows);
  EXPECT_NE(rows.find("M\x81ller"), std::string::npos);
}

TEST_F(KdfExchange, Utf8ThatCodePage437CannotHoldIsRefusedWithItsPlace) {
  write("t.schema", kSchema);
  ASSERT_EQ(run("create A t.schema"), 0) << err_;
  struct Case {
    const char* csv;
    const char* reason;
  } cases[] = {
      {"N,NAME\n1,ok\n2,\"two\nłines\"\n", "kdf: bad.csv:4: column NAME: U+0142 'ł', which code page 437 has no place for\n"},
      {"N,NAME€\n", "kdf: bad.csv:1: the header: U+20AC '€', which code page 437 has no place for\n"},
      {"N,NAME\n1,\xFF\n", "kdf: bad.csv:2: column NAME: bytes that are not UTF-8 (--cp437 reads code page 437 as it is)\n"},
  };
  for (const Case& c : cases) {
    write("bad.csv", c.csv);
    EXPECT_EQ(run("load A T bad.csv"), 1) << c.csv;
    EXPECT_EQ(err_, c.reason);
  }
  // As code page 437 bytes the last one is a text like any other.
  EXPECT_EQ(run("load A T bad.csv --cp437"), 0) << err_;
  EXPECT_NE(read("A2.kdf").find("\xFF"), std::string::npos);
}

TEST_F(KdfExchange, SqliteGetsTypedValues) {
  if (shell("command -v sqlite3") != 0) GTEST_SKIP() << "no sqlite3 to read the export";
  write("t.schema", kSchema);
  write("t.csv", kRows);
  ASSERT_EQ(run("create A t.schema && '" + kdf_.string() + "' load A T t.csv"), 0) << err_;
  int rc = run("export A --sqlite a.sqlite");
  if (rc != 0 && err_.find("without SQLite") != std::string::npos) GTEST_SKIP() << err_;
  ASSERT_EQ(rc, 0) << err_;
  ASSERT_EQ(shell("sqlite3 a.sqlite 'SELECT N, NAME, typeof(PRICE), PRICE, DAY, AT, R, D, typeof(REMARK) FROM T'"), 0)
      << err_;
  EXPECT_EQ(out_,
            "1|Müller|real|12345678901.25|1887-12-31|10:30:05|0.1|0.333333333333333|text\n"
            "2|½ price|real|-0.05|2031-01-01|00:00:00|1.2345679e+30|-1.0e-300|text\n"
            "3||null||||||null\n");
  // Done again, the file is replaced whole.
  ASSERT_EQ(run("export A --sqlite a.sqlite"), 0) << err_;
  ASSERT_EQ(shell("sqlite3 a.sqlite 'SELECT count(*) FROM T'"), 0);
  EXPECT_EQ(out_, "3\n");
}

TEST_F(KdfExchange, DumpReadsBackAsItsSchema) {
  write("t.schema", "owner BOSS\n" + std::string(kSchema) + "table P read RP\n  X TEXT 3 at 2\n");
  ASSERT_EQ(run("create A t.schema"), 0) << err_;
  auto schema_part = [](const std::string& dump) { return dump.substr(0, dump.find("\n# rows")); };
  ASSERT_EQ(run("dump A --passwords"), 0) << err_;
  const std::string dump = out_;
  EXPECT_NE(dump.find("owner BOSS\n"), std::string::npos) << dump;
  write("dump.txt", dump);
  ASSERT_EQ(run("create B dump.txt"), 0) << err_;
  ASSERT_EQ(run("dump B --passwords"), 0) << err_;
  EXPECT_EQ(schema_part(out_), schema_part(dump));
  // Masked, the passwords are comments: the schema reads back without them.
  ASSERT_EQ(run("dump A"), 0);
  EXPECT_EQ(out_.find("# owner password set (kdf dump --passwords shows it)\ntable T\n"), 0u) << out_;
  EXPECT_NE(out_.find("table P   # read password set\n  X TEXT 3 at 2\n"), std::string::npos) << out_;
  write("masked.txt", out_);
  ASSERT_EQ(run("create C masked.txt"), 0) << err_;
  ASSERT_EQ(run("dump C"), 0);
  EXPECT_EQ(out_.find("owner NONE\ntable T\n"), 0u) << out_;
  // A database without an owner password says so.
  ASSERT_EQ(run("dump SHOP"), 0);
  EXPECT_EQ(out_.find("owner NONE\n"), 0u) << out_;
  EXPECT_NE(out_.find("# rows ITEM\n# NO,NAME\n# 1,bolt\n# 2,nut\n"), std::string::npos) << out_;
}

TEST_F(KdfExchange, DumpAndExportWarnOfDamage) {
  std::string rows = read("SHOP2.kdf");
  rows[8] = '\0';
  rows[9] = '\x20';  // a row length of 8192
  write("SHOP2.kdf", rows);
  for (const char* command : {"dump SHOP", "export SHOP --csv out"}) {
    EXPECT_EQ(run(command), 1) << command;
    EXPECT_EQ(err_.rfind("kdf: warning: SHOP is damaged (table ITEM: row at 1: length 8192 outside 1..4096)", 0), 0u)
        << command << ": " << err_;
    // What can still be read is shown.
    if (command[0] == 'd') EXPECT_NE(out_.find("table ITEM"), std::string::npos) << out_;
  }
}

}  // namespace
}  // namespace marlin
