// kdf list, count and delete --where: the rows an application's listing
// selects with the same condition, in the same lines; a condition that does
// not compile changes nothing.
#include "kdf_cli_fixture.h"

namespace marlin {
namespace {

class KdfQuery : public KdfCommandLine {
 protected:
  void SetUp() override {
    KdfCommandLine::SetUp();
    if (IsSkipped()) return;
    write("cust.schema", "table CUST\n  NO INTEGER\n  NAME TEXT 12\n  CITY TEXT 12\n  CREDIT CURRENCY\n  SINCE DATE\n");
    write("cust.csv",
          "NO,NAME,CITY,CREDIT,SINCE\n1,Smith,Springfield,1500,03/01/1987\n2,Jones,Shelbyville,200,\n"
          "3,Brown,Springfield,50,12/24/1990\n4,Adams,Ogdenville,3000,01/15/1985\n5,Baker,Springfield,,\n");
    ASSERT_EQ(run("create DB cust.schema && '" + kdf_.string() + "' load DB CUST cust.csv"), 0) << err_;
  }

  // What an application lists into a file with ROWS over all columns, the
  // condition and the sort key: its lines, line feeds for CR LF, without the
  // closing Ctrl-Z.
  std::string application_listing(const std::string& condition, const std::string& sort_key,
                                  const std::string& db = "DB", const std::string& table = "CUST") {
    std::string source = ".section \"MARLIN.APP\"\n.block \"MARLIN\"\n        CONST db\n        OPENDB 1\n        EOS\n"
                         "        CONST file\n        ROUTE 0\n        EOS\n        CONST all\n        INT8 0\n"
                         "        CONST table\n";
    if (!sort_key.empty()) source += "        CONST key\n";
    source += "        ROWS 0 [0] " + std::string(sort_key.empty() ? "0" : "1") + " {\n            .where \"" +
              condition + "\"\n        }\n        EOS\n        CONST screen\n        ROUTE 0\n        EOS\n        RET\n"
              "db:     .text \"" + db + "\"\nfile:   .text \"LIST.TXT\"\nscreen: .text \"SCREEN\"\nall:    .text \"ALL\"\n"
              "table:  .text \"" + table + "\"\nkey:    .text \"" + sort_key + "\"\n.end\n";
    write("MARLIN.asm", source);
    EXPECT_EQ(shell("rm -f LIST.TXT MARLIN && '" + program("marlin-asm") + "' MARLIN.asm && ln -s '" +
                    program("marlin") + "' MARLIN && MARLIN_HEADLESS=1 ./MARLIN </dev/null"),
              0)
        << err_;
    std::string text = read("LIST.TXT"), out;
    for (char c : text)
      if (c != '\r' && c != '\x1A') out.push_back(c);
    return out;
  }
};

TEST_F(KdfQuery, ListsWhatAnApplicationListsWithTheSameCondition) {
  struct Case {
    const char* condition;
    const char* sort;
  } cases[] = {
      {"CREDIT > 100", "NAME"},
      {"CITY = Springfield AND SINCE EXISTS", ""},
      {"CREDIT < 1000 OR NAME CONTAINS ON", "CITY"},
  };
  for (const Case& c : cases) {
    const std::string expected = application_listing(c.condition, c.sort);
    ASSERT_NE(expected.find(" NO "), std::string::npos) << c.condition << ": " << expected;
    std::string args = std::string("list DB CUST '") + c.condition + "'" + (*c.sort ? std::string(" --sort ") + c.sort : "");
    ASSERT_EQ(run(args), 0) << err_;
    EXPECT_EQ(out_, expected) << c.condition;
  }
  ASSERT_EQ(run("list DB CUST"), 0) << err_;
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 2 + 5) << out_;
}

TEST_F(KdfQuery, CountsCsvAndSortsOnSeveralColumns) {
  ASSERT_EQ(run("count DB CUST CITY = Springfield"), 0) << err_;
  EXPECT_EQ(out_, "3\n");
  ASSERT_EQ(run("count DB CUST"), 0) << err_;
  EXPECT_EQ(out_, "5\n");
  ASSERT_EQ(run("list DB CUST 'NO > 1' --sort CITY,NAME --csv"), 0) << err_;
  EXPECT_EQ(out_,
            "NO,NAME,CITY,CREDIT,SINCE\n4,Adams,Ogdenville,\"$3,000.00\",01/15/1985\n2,Jones,Shelbyville,$200.00,\n"
            "5,Baker,Springfield,,\n3,Brown,Springfield,$50.00,12/24/1990\n");
}

TEST_F(KdfQuery, DeleteWhereTellsHowManyAndKeepsTheDatabaseSound) {
  // With indexes, which must lose the deleted rows as the table does.
  ASSERT_EQ(run("index DB CUST NO && '" + kdf_.string() + "' index DB CUST CITY"), 0) << err_;
  ASSERT_EQ(run("delete DB CUST --where 'CITY = Springfield AND CREDIT < 1000'"), 0) << err_;
  EXPECT_EQ(out_, "1 row deleted from CUST\n");
  ASSERT_EQ(run("delete DB CUST --where 'NAME = Nobody'"), 0) << err_;
  EXPECT_EQ(out_, "0 rows deleted from CUST\n");
  ASSERT_EQ(run("list DB CUST --csv"), 0) << err_;
  EXPECT_EQ(out_.find("Brown"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Baker"), std::string::npos) << out_;  // a null CREDIT is not below 1000
  ASSERT_EQ(run("check DB"), 0) << out_;
  EXPECT_NE(out_.find("4 live rows"), std::string::npos) << out_;
  ASSERT_EQ(run("count DB CUST 'NO = 3'"), 0) << err_;  // through the index
  EXPECT_EQ(out_, "0\n");
  ASSERT_EQ(run("count DB CUST 'CITY = Springfield'"), 0) << err_;
  EXPECT_EQ(out_, "2\n");
}

// A view's combined rows, read by the engine's view selection: the same
// lines as an application's listing of the view under the same condition.
TEST_F(KdfQuery, ListsAndCountsAViewAsAnApplicationListsIt) {
  write("shop.schema",
        "system-tables\n"
        "table CUST\n  CUSTNO INTEGER\n  NAME TEXT 12\n  MEMO NOTE\n"
        "table ORD\n  ORDNO INTEGER\n  CUSTNO INTEGER\n  QTY INTEGER\n"
        "index ORD CUSTNO\n"
        "view BIG CUST ORD where QTY > 5\n");
  write("cust2.csv", "CUSTNO,NAME,MEMO\n1,Acme,pays late\n2,Baker,\n3,Corner,small\n");
  write("ord.csv", "ORDNO,CUSTNO,QTY\n10,1,50\n11,1,3\n12,2,12\n13,3,7\n14,9,99\n");
  const std::string kdf = "'" + kdf_.string() + "'";
  ASSERT_EQ(shell(kdf + " create VW shop.schema && " + kdf + " load VW CUST cust2.csv && " + kdf +
                  " load VW ORD ord.csv && " + kdf + " view VW ONE ORD --where 'QTY < 40'"),
            0)
      << err_;
  struct Case {
    const char* view;
    const char* condition;
    const char* sort;
  } cases[] = {
      {"BIG", "NAME <> Corner", "QTY"},
      {"BIG", "QTY > 10 OR MEMO EXISTS", ""},
      {"ONE", "CUSTNO < 5", "ORDNO"},  // one table: its slots repacked while it is read
  };
  for (const Case& c : cases) {
    const std::string expected = application_listing(c.condition, c.sort, "VW", c.view);
    ASSERT_NE(expected.find(" CUSTNO "), std::string::npos) << c.view << " " << c.condition << ": " << expected;
    ASSERT_EQ(run(std::string("list VW ") + c.view + " '" + c.condition + "'" +
                  (*c.sort ? std::string(" --sort ") + c.sort : "")),
              0)
        << err_;
    EXPECT_EQ(out_, expected) << c.view << " " << c.condition;
  }
  ASSERT_EQ(run("count VW BIG"), 0) << err_;
  EXPECT_EQ(out_, "3\n");  // 50, 12 and 7: the order of 99 has no customer
  ASSERT_EQ(run("count VW ONE 'CUSTNO = 1'"), 0) << err_;
  EXPECT_EQ(out_, "1\n");
  ASSERT_EQ(run("list VW BIG 'CUSTNO = 1' --csv"), 0) << err_;
  EXPECT_EQ(out_, "CUSTNO,NAME,MEMO,ORDNO,QTY\n1,Acme,pays late,10,50\n");

  // Deleting through a view is refused: its rows are no table's rows.
  const std::string catalog = read("VW1.kdf"), rows = read("VW2.kdf");
  EXPECT_EQ(run("delete VW BIG --where 'QTY > 1'"), 1);
  EXPECT_EQ(err_,
            "kdf: BIG is a view: its rows are joined from its tables, not rows of one table; delete from its tables "
            "instead\n");
  EXPECT_EQ(read("VW1.kdf"), catalog);
  EXPECT_EQ(read("VW2.kdf"), rows);

  // A view whose definition names a table that is not there says so.
  write("views.csv", "VNAME,VSEQ,VTABLE\nBIG,3,NOPE\n");
  ASSERT_EQ(run("load VW VIEWS views.csv"), 0) << err_;
  EXPECT_EQ(run("count VW BIG"), 1);
  EXPECT_EQ(err_, "kdf: the view BIG cannot be read (ErrorCode 2038: NOPE); kdf check tells why\n");
}

// A NOTE cut to fit the combined row's 4096 bytes is listed cut, and the
// runtime's warning goes to standard error once.
TEST_F(KdfQuery, ANoteCutInAViewsRowIsWarnedOf) {
  write("long.schema",
        "system-tables\ntable A\n  K INTEGER\n  FILL TEXT 3000\ntable B\n  K INTEGER\n  MEMO NOTE\nview AB A B\n");
  write("a.csv", "K,FILL\n1,x\n");
  write("b.csv", "K,MEMO\n1," + std::string(2000, 'm') + "\n1," + std::string(1500, 'n') + "\n1,short\n");
  const std::string kdf = "'" + kdf_.string() + "'";
  ASSERT_EQ(shell(kdf + " create L long.schema && " + kdf + " load L A a.csv && " + kdf + " load L B b.csv"), 0)
      << err_;
  ASSERT_EQ(run("list L AB --csv"), 0) << err_;
  EXPECT_EQ(err_, "kdf: -WARNING- Column MEMO will be truncated\n");
  // 4096 bytes: the 3000-byte text and two integers, the rest for the note.
  EXPECT_NE(out_.find("," + std::string(1088, 'm') + "\n"), std::string::npos);
  EXPECT_EQ(out_.find(std::string(1089, 'm')), std::string::npos);
  EXPECT_NE(out_.find(",short\n"), std::string::npos);
}

TEST_F(KdfQuery, RefusalsChangeNothing) {
  const std::string catalog = read("DB1.kdf"), rows = read("DB2.kdf");
  struct Case {
    const char* args;
    const char* reason;
  } cases[] = {
      {"delete DB CUST --where 'CITY = = x'", "kdf: the condition does not compile: CITY = = x\n"},
      {"list DB CUST 'CREDIT >'", "kdf: the condition does not compile: CREDIT >\n"},
      {"count DB CUST 'NOSUCH = 1'", "kdf: the condition cannot be used on CUST: NOSUCH = 1 (ErrorCode 94: NOSUCH, CUST)\n"},
      {"list DB NOPE", "kdf: no table NOPE\n"},
      {"list DB CUST --sort NAME,NOPE", "kdf: no column NOPE in CUST to sort on\n"},
      {"list DB CUST --sort", "kdf: --sort needs its value (usage: kdf list DATABASE TABLE [CONDITION] [--sort COL[,COL...]] [--csv])\n"},
      {"delete DB CUST --where ' '", "kdf: usage: kdf delete DATABASE TABLE --where CONDITION\n"},
      {"count DB CUST --csv", "kdf: usage: kdf count DATABASE TABLE [CONDITION]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), 1) << c.args;
    EXPECT_EQ(err_, c.reason) << c.args;
    EXPECT_EQ(out_, "") << c.args;
  }
  EXPECT_EQ(read("DB1.kdf"), catalog);
  EXPECT_EQ(read("DB2.kdf"), rows);
}

}  // namespace
}  // namespace marlin
