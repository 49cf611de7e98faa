// Statistics over a view defined with `kdf view`: the combined rows come from
// the join of its tables under the view's own condition and the statement's,
// for a column, an expression, a stored result and ROWS.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// Runs five STATS statements over the view CO with their output routed to STATS.TXT, and compares
// the whole file with one expected text. The test first builds the SHOP database and the view with
// the kdf program, then assembles and links this application and runs it. Each statement's own
// condition narrows the rows the view already lets through. ROUTE comes before OPENDB here, so the
// notice of the open is the first line of the file.
const char kStatistics[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        ; Every statistic of QTY (by name).
        CONST c_qty
        CONST v_co
        STATS 0x20 {
            .where "NAME <> Corner"
        }
        EOS
        ; Every statistic of an expression over the view: QTY * 2.
        DATA {
            CONST qname
            COL
            CONST two
            MUL
            POPRET
qname:      .text "QTY"
two:        .integer 2
        }
        CONST v_co
        STATS 0x00 {
            .where "CUSTNO < 3"
        }
        EOS
        ; AVERAGE (4) of QTY stored (0x80), then written from the variable.
        CONST v_avg
        CONST c_qty
        CONST v_co
        STATS 0xA4 {
            .where "QTY > 2"
        }
        EOS
        CONST v_avg
        FETCH
        WRITE 1
        EOS
        ; ROWS (8) of the view alone (0x40), and MINIMUM of NAME where no
        ; combined row qualifies.
        CONST v_co
        STATS 0x48 { }
        EOS
        CONST c_name
        CONST v_co
        STATS 0x22 {
            .where "NAME = Nobody"
        }
        EOS
        CONST screen_kw
        ROUTE 0
        EOS
        RET
file_name: .text "STATS.TXT"
screen_kw: .text "SCREEN"
db_name:   .text "SHOP"
v_co:      .text "CO"
v_avg:     .text "AVG"
c_qty:     .text "QTY"
c_name:    .text "NAME"
.end
)";

// Deviation and variance divide by the number of rows, not by one less: 5 and 3 average 4 and give
// (1 + 1) / 2 = 1, and the doubled values 10 and 6 average 8 and give (4 + 4) / 2 = 4.
TEST_F(EndToEnd, StatisticsOverAViewDefinedWithKdf) {
  write("shop.schema",
        "system-tables\n"
        "table CUST\n  CUSTNO INTEGER\n  NAME TEXT 12\n"
        "table ORD\n  ORDNO INTEGER\n  CUSTNO INTEGER\n  QTY INTEGER\n"
        "index ORD CUSTNO\n");
  write("cust.csv", "CUSTNO,NAME\n1,Acme\n2,Baker\n3,Corner\n");
  // These rows make each condition matter: QTY > 1 in the view drops order 11, NAME <> Corner or
  // CUSTNO < 3 drops order 13, and QTY > 2 keeps 5, 3 and 8.
  write("ord.csv", "ORDNO,CUSTNO,QTY\n10,1,5\n11,1,1\n12,2,3\n13,3,8\n14,9,4\n");
  const std::string kdf = "'" + program("kdf") + "'";
  // The steps are chained with && because each needs the one before it. The view's condition is in
  // single quotes, or the shell would take its > as a redirection.
  ASSERT_EQ(shell(kdf + " create SHOP shop.schema && " + kdf + " load SHOP CUST cust.csv && " + kdf +
                  " load SHOP ORD ord.csv && " + kdf + " view SHOP CO CUST ORD --where 'QTY > 1'"),
            0)
      << read("err.txt");
  assemble(kStatistics);
  add_message_file();
  link_runtime();
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  std::string text;
  // Carriage returns and the 0x1A end mark are left out, so the comparison sees plain lines.
  for (char c : read("STATS.TXT"))
    if (c != '\r' && c != 0x1A) text += c;
  // The view's rows: Acme 5, Baker 3, Corner 8 (the order of 1 fails the
  // view's condition, the order of customer 9 joins no customer).
  EXPECT_EQ(text,
            " Database exists\n"
            "QTY      Count =             2\n"  // Acme 5, Baker 3
            "         Rows =      N/A \n"
            "         Minimum =           3\n"
            "         Maximum =           5\n"
            "         Sum =               8\n"
            "         Average =           4\n"
            "         Std Dev =           1\n"
            "         Variance =          1\n"
            "         Count =             2\n"  // 10 and 6
            "         Rows =      N/A \n"
            "         Minimum =           6\n"
            "         Maximum =          10\n"
            "         Sum =              16\n"
            "         Average =           8\n"
            "         Std Dev =           2\n"
            "         Variance =          4\n"
            "5\n"  // (5 + 3 + 8) / 3 rounded
            "         Rows =      N/A \n"
            "-WARNING- No rows satisfy the WHERE clause\n");
}

}  // namespace
}  // namespace marlin::e2e
