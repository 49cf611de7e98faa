// Whole runs of the demo's listings over the demo database made with kdf: a
// condition typed by the user, sorted listings with totals, a summary per
// group, a condition that selects nothing, and the demo's view.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// Asks for the condition on the screen, then lists into LIST.TXT.
const char kMain[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST ask
        CONST listing
        RUN 0x80
        EOS
        CONST file_name
        ROUTE 0
        EOS
        CONST list
        CONST listing
        RUN 0x80
        EOS
        CONST screen_kw
        ROUTE 0
        EOS
        RET
ask:       .text "ASKWHERE"
list:      .text "LISTING"
listing:   .text "LISTING"
file_name: .text "LIST.TXT"
screen_kw: .text "SCREEN"
.end
)";

// Wrapped notes, an expression column with a total, distinct values (mode 1).
const char kExpressions[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST c_name
        INT8 14
        CONST c_remarks
        INT8 20
        CONST t_customer
        ROWS 0 [0 0] 0 { }
        EOS
        CONST c_orderno
        INT8 0
        CONST c_qty
        INT8 6
        DATA {
            CONST qname
            COL
            CONST two
            MUL
            POPRET
qname:      .text "QTY"
two:        .integer 2
        }
        INT8 8
        CONST t_orders
        ROWS 0 [0 0 3] 0 {
            .where "QTY > 5"
        }
        EOS
        CONST c_city
        INT8 0
        CONST t_customer
        ROWS 1 [0] 0 { }
        EOS
        RET
file_name:  .text "LIST.TXT"
db_name:    .text "DEMO"
t_customer: .text "CUSTOMER"
t_orders:   .text "ORDERS"
c_name:     .text "NAME"
c_remarks:  .text "REMARKS"
c_orderno:  .text "ORDERNO"
c_qty:      .text "QTY"
c_city:     .text "CITY"
.end
)";

// The demo's view listed as a table is: a note of one base table beside an
// expression over another's column, under a condition of the user's; a
// summary per group.
const char kView[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST c_name
        INT8 14
        CONST c_remarks
        INT8 20
        DATA {
            CONST qname
            COL
            CONST two
            MUL
            POPRET
qname:      .text "QTY"
two:        .integer 2
        }
        INT8 8
        CONST v_big
        ROWS 0 [0 0 1] 0 {
            .where "QTY < 100"
        }
        EOS
        CONST c_name
        INT8 0
        CONST c_orderno
        INT8 0
        CONST c_qty
        INT8 0
        CONST v_big
        CONST c_name
        ROWS 0x10 [0 4 20] 1 { }
        EOS
        RET
file_name:  .text "LIST.TXT"
db_name:    .text "DEMO"
v_big:      .text "BIGORDER"
c_name:     .text "NAME"
c_remarks:  .text "REMARKS"
c_orderno:  .text "ORDERNO"
c_qty:      .text "QTY"
.end
)";

// Fixture that gives each test its own scratch directory holding the demo application MARLIN and a
// freshly loaded database DEMO. A test either runs that program as it stands or assembles another
// over it, while the database, the message file and the link stay in place.
class DemoListing : public EndToEnd {
 protected:
  // The base SetUp must come first: program() needs build_, the demo paths need source_, and
  // write() and shell() need dir_. A failed ASSERT here ends SetUp, and GoogleTest then skips the
  // test body, so no test runs against a half-built application.
  void SetUp() override {
    EndToEnd::SetUp();
    // These paths are pasted into commands that first change to the scratch directory, so a
    // relative MARLIN_SOURCE would be looked up there and not where the tests were started.
    const std::string demo = source_ + "/apps/demo/";
    write("main.asm", kMain);
    // Four sources go into one program, which assemble() cannot do since it takes a single text.
    // The menu of blocks is split: main.asm drives the run, and the blocks it calls come from the
    // demo.
    ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o MARLIN main.asm '" + demo + "listing.asm' '" + demo +
                    "database.asm' '" + demo + "view.asm'"),
              0)
        << read("err.txt");
    const std::string kdf = "'" + program("kdf") + "'";
    // The tables are loaded after the create, and && stops at the first step that fails, so its
    // exit code is the one compared with 0. The next shell() call overwrites err.txt, so the
    // reason has to be read right here.
    ASSERT_EQ(shell(kdf + " create DEMO '" + demo + "demo.schema' --force && " + kdf + " load DEMO CUSTOMER '" + demo +
                    "customer.csv' && " + kdf + " load DEMO PRODUCT '" + demo + "product.csv' && " + kdf +
                    " load DEMO ORDERS '" + demo + "orders.csv'"),
              0)
        << read("err.txt");
    // The link takes the plain name MARLIN and the message file MARLIN.MSG. Tests that assemble
    // again with -o MARLIN rely on both and do not set them up a second time.
    add_message_file();
    link_runtime();
  }
  // LIST.TXT without its carriage returns and the closing Ctrl-Z.
  std::string listing() {
    // Both bytes are dropped wherever they occur, not just at line ends or at the close, so
    // comparisons made on this text say nothing about them. If the run wrote no LIST.TXT, read()
    // gives an empty string and so does this.
    std::string text;
    for (char c : read("LIST.TXT"))
      if (c != '\r' && c != 0x1A) text += c;
    return text;
  }
};

// One run checked in two places: the condition is typed before output is routed to LIST.TXT, so
// the prompt stays on the captured screen while the rows are found in the file.
TEST_F(DemoListing, TypedConditionSortsAndSummaries) {
  RunResult r = run("MARLIN", "", "CITY = Springfield OR CREDIT < 1000[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // Rows count from 0, so this is the 22nd line of the screen.
  EXPECT_EQ(r.line(21), "Customers where: CITY = Springfield OR CREDIT < 1000") << r.screen;
  // The text is compared whole, so order, widths and totals all count. The prices fall from 24.00
  // to 1.10 and add up to 50.29. Corner Books is selected by its credit of 750.50, Acme Hardware
  // and Delta Supplies by their city, the latter although its credit shows as -0-. Customer 1001
  // has two orders, 10 and 50, hence the count 2 and the sum 60. Orders of 2 and 3 are absent from
  // the view, which takes those above 5.
  EXPECT_EQ(listing(),
            " Database exists\n"
            " DESCR                PRICE\n"
            " -------------------- ------------\n"
            " Garden hose                $24.00\n"
            " Hammer                     $12.95\n"
            " Ledger book                 $8.75\n"
            " Box of nails                $3.49\n"
            " Seed packet                 $1.10\n"
            " -------------------- ------------\n"
            "                            $50.29\n"
            " NAME                     CITY             CREDIT\n"
            " ------------------------ ---------------- ------------\n"
            " Corner Books             Lakeside              $750.50\n"
            " Acme Hardware            Springfield         $5,000.00\n"
            " Delta Supplies           Springfield      -0-\n"
            " CUSTNO     COUNT ORDERNO SUM QTY\n"
            " ---------- ------------- ----------\n"
            "       1001             2         60\n"
            "       1002             1          2\n"
            "       1003             1          3\n"
            "       1004             1         12\n"
            "       1005             1        200\n"
            " ORDERNO    PRODNO     QTY\n"
            " ---------- ---------- ----------\n"
            "       5001          1         10\n"
            "       5002          2         50\n"
            // The view BIGORDER: customers joined with their orders above 5,
            // biggest first.
            " NAME                     ORDERNO    QTY\n"
            " ------------------------ ---------- ----------\n"
            " Evergreen Farms                5004        200\n"
            " Acme Hardware                  5002         50\n"
            " Delta Supplies                 5006         12\n"
            " Acme Hardware                  5001         10\n");
}

// The replace() with a length of 0 is an insertion: a second run of the listing goes in just
// before the output is routed back to SCREEN, so both listings land in LIST.TXT. If that marker
// line were changed in kMain, find() would give npos and replace() would throw.
TEST_F(DemoListing, DatabaseIsOpenedOnceForSeveralListings) {
  // The listing twice into one file: the notice of the open stands once, and
  // the second listing is whole.
  write("main.asm", std::string(kMain).replace(std::string(kMain).find("        CONST screen_kw"), 0,
                                               "        CONST list\n        CONST listing\n        RUN 0x80\n"
                                               "        EOS\n"));
  // Replaces the program that SetUp assembled. The demo sources must be named again, because the
  // changed main.asm still calls their blocks.
  ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o MARLIN main.asm '" + source_ + "/apps/demo/listing.asm' '" +
                  source_ + "/apps/demo/database.asm' '" + source_ + "/apps/demo/view.asm'"),
            0)
      << read("err.txt");
  RunResult r = run("MARLIN", "", "CITY = Lakeside[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::string text = listing();
  const size_t notice = text.find(" Database exists\n");
  EXPECT_EQ(notice, 0u) << text;
  // The notice begins with a blank, so its words start one character in; searching from two
  // characters in passes over the first occurrence and finds only a repeat.
  EXPECT_EQ(text.find("Database exists", notice + 2), std::string::npos) << text;
  // Corner Books is the customer in Lakeside and has no order large enough for the view, so one
  // listing names it once. A second hit therefore comes from the second listing.
  const size_t first = text.find(" Corner Books ");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(" Corner Books ", first + 1), std::string::npos) << text;
  // The second listing meets a database that is already open, and this must not turn into an error
  // in the output.
  EXPECT_EQ(text.find("cannot be opened"), std::string::npos) << text;
}

// An empty selection is not a failure: the run still ends with 0 and goes on to the listings that
// follow.
TEST_F(DemoListing, ConditionThatSelectsNothingWritesTheWarningOnly) {
  RunResult r = run("MARLIN", "", "NAME = Nobody[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::string text = listing();
  // The position is kept as the starting point of the last search, which is why a missing warning
  // stops the test here.
  const size_t warning = text.find("-WARNING- No rows satisfy the WHERE clause\n");
  ASSERT_NE(warning, std::string::npos) << text;
  // No customer heading: the warning stands between the products' total and
  // the orders' heading.
  EXPECT_EQ(text.find(" CITY "), std::string::npos) << text;
  // Searching from the warning onward proves the order as well: the orders' summary comes after
  // it.
  EXPECT_NE(text.find(" CUSTNO ", warning), std::string::npos) << text;
}

// Uses the fixture's database with a program of its own, which asks for nothing, so run() gets no
// key script.
TEST_F(DemoListing, WrappedNotesExpressionsAndDistinctValues) {
  write("ex.asm", kExpressions);
  ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o MARLIN ex.asm"), 0) << read("err.txt");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // NAME is 14 wide: Delta Supplies just fits, while Evergreen Farms, with 15 characters, wraps.
  // QTY > 5 leaves 10, 50, 200 and 12, doubled to 20, 100, 400 and 24, which total 544; only the
  // computed column has a total. Five customers give four cities, as two share Springfield.
  EXPECT_EQ(listing(),
            " Database exists\n"
            " NAME           REMARKS\n"
            " -------------- --------------------\n"
            " Acme Hardware  Pays on time,\n"
            "                prefers invoices by\n"
            "                post\n"
            " Baker & Sons   -0-\n"
            " Corner Books   Small orders only\n"
            " Delta Supplies New customer credit\n"  // its line end shows as a blank
            "                pending\n"
            " Evergreen      -0-\n"
            " Farms\n"
            " ORDERNO    QTY    COMPUTED\n"
            " ---------- ------ --------\n"
            "       5001     10       20\n"
            "       5002     50      100\n"
            "       5004    200      400\n"
            "       5006     12       24\n"
            " ---------- ------ --------\n"
            "                        544\n"
            " CITY\n"
            " ----------------\n"
            " Hillview\n"
            " Lakeside\n"
            " Riverton\n"
            " Springfield\n");
}

// A database with an owner password: a table granted to everyone is listed,
// a table behind its own passwords is refused with ErrorCode 41.
TEST_F(EndToEnd, ListingsFollowTheGrantsAndPasswords) {
  // OPEN is granted to PUBLIC, while HIDDEN has passwords and no grant. The program below opens
  // the database without giving a password.
  write("p.schema",
        "owner BOSS\n"
        "table OPEN\n  N INTEGER\n"
        "table HIDDEN read PEEK modify POKE\n  N INTEGER\n"
        "grant PUBLIC OPEN 1\n");
  // The values differ between the tables, so a 3 in the output could only be the row of HIDDEN.
  write("open.csv", "N\n1\n2\n");
  write("hidden.csv", "N\n3\n");
  const std::string kdf = "'" + program("kdf") + "'";
  ASSERT_EQ(shell(kdf + " create P p.schema --force && " + kdf + " load P OPEN open.csv && " + kdf +
                  " load P HIDDEN hidden.csv"),
            0)
      << read("err.txt");
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST all
        INT8 0
        CONST t_open
        ROWS 0 [0] 0 { }
        EOS
        CONST all
        INT8 0
        CONST t_hidden
        ROWS 0 [0] 0 { }
        EOS
        CONST screen_kw
        ROUTE 0
        EOS
        RET
file_name: .text "LIST.TXT"
screen_kw: .text "SCREEN"
db_name:   .text "P"
all:       .text "all"
t_open:    .text "OPEN"
t_hidden:  .text "HIDDEN"
.end
)");
  add_message_file();
  link_runtime();
  // The refused listing does not end the run, so the exit code is still 0 and the refusal has to
  // be looked for in the text.
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // The same filter as DemoListing::listing(), which this test lacks because it runs on the plain
  // EndToEnd fixture.
  std::string text;
  for (char c : read("LIST.TXT"))
    if (c != '\r' && c != 0x1A) text += c;
  EXPECT_NE(text.find(" N\n ----------\n          1\n          2\n"), std::string::npos) << text;
  // Ten blanks and the digit are how a row appears in this column, as the 1 and 2 above show.
  EXPECT_EQ(text.find("          3"), std::string::npos) << text;
  // Message 41 reports the refusal where the output goes.
  EXPECT_NE(text.find("refused"), std::string::npos) << text;
}

TEST_F(DemoListing, ViewsListLikeTables) {
  write("view.asm", kView);
  ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o MARLIN view.asm"), 0) << read("err.txt");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // QTY < 100 drops the order of 200 from the view, leaving 10, 50 and 12, doubled to 20, 100 and
  // 24. The summary has no condition, so Evergreen Farms is back with its 200, and Acme Hardware
  // counts 2 orders with 10 + 50 = 60. Its count heading is cut to the ten characters of the
  // column.
  EXPECT_EQ(listing(),
            " Database exists\n"
            " NAME           REMARKS              COMPUTED\n"
            " -------------- -------------------- --------\n"
            " Acme Hardware  Pays on time,              20\n"
            "                prefers invoices by\n"
            "                post\n"
            " Acme Hardware  Pays on time,             100\n"
            "                prefers invoices by\n"
            "                post\n"
            " Delta Supplies New customer credit        24\n"
            "                pending\n"
            " NAME                     COUNT ORDE SUM QTY\n"
            " ------------------------ ---------- ----------\n"
            " Acme Hardware                     2         60\n"
            " Delta Supplies                    1         12\n"
            " Evergreen Farms                   1        200\n");
}

}  // namespace
}  // namespace marlin::e2e
