// Whole runs of the demo's listings over the demo database made with kdf: a
// condition typed by the user, sorted listings with totals, a summary per
// group, and a condition that selects nothing.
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

class DemoListing : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    const std::string demo = source_ + "/apps/demo/";
    write("main.asm", kMain);
    ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o MARLIN main.asm '" + demo + "listing.asm'"), 0)
        << read("err.txt");
    const std::string kdf = "'" + program("kdf") + "'";
    ASSERT_EQ(shell(kdf + " create DEMO '" + demo + "demo.schema' --force && " + kdf + " load DEMO CUSTOMER '" + demo +
                    "customer.csv' && " + kdf + " load DEMO PRODUCT '" + demo + "product.csv' && " + kdf +
                    " load DEMO ORDERS '" + demo + "orders.csv'"),
              0)
        << read("err.txt");
    add_message_file();
    link_runtime();
  }
  // LIST.TXT without its carriage returns and the closing Ctrl-Z.
  std::string listing() {
    std::string text;
    for (char c : read("LIST.TXT"))
      if (c != '\r' && c != 0x1A) text += c;
    return text;
  }
};

TEST_F(DemoListing, TypedConditionSortsAndSummaries) {
  RunResult r = run("MARLIN", "", "CITY = Springfield OR CREDIT < 1000[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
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
            " CUSTNO     COUNT ORDE SUM QTY\n"
            " ---------- ---------- ----------\n"
            "       1001          2         60\n"
            "       1002          1          2\n"
            "       1003          1          3\n"
            "       1004          1         12\n"
            "       1005          1        200\n");
}

TEST_F(DemoListing, ConditionThatSelectsNothingWritesTheWarningOnly) {
  RunResult r = run("MARLIN", "", "NAME = Nobody[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::string text = listing();
  const size_t warning = text.find("-WARNING- No rows satisfy the WHERE clause\n");
  ASSERT_NE(warning, std::string::npos) << text;
  // No customer heading: the warning stands between the products' total and
  // the orders' heading.
  EXPECT_EQ(text.find(" NAME "), std::string::npos) << text;
  EXPECT_NE(text.find(" CUSTNO ", warning), std::string::npos) << text;
}

}  // namespace
}  // namespace marlin::e2e
