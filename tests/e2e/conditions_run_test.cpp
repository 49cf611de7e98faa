// Conditions compiled by marlin-asm and run by marlin over the demo database:
// the orders each condition selects, listed into a file.
#include <regex>

#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// The condition is pasted unescaped between the quotes of .where, so a double quote inside it
// would end the text early. MINQ is assigned 11 before ROWS runs, which lets a condition refer to
// it as .MINQ.
std::string listing_program(const std::string& condition) {
  return R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST minq
        INT8 11
        ASSIGN
        EOS
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST c_orderno
        INT8 0
        CONST t_orders
        ROWS 0 [0] 0 {
            .where ")" + condition + R"("
        }
        EOS
        RET
minq:       .text "MINQ"
file_name:  .text "LIST.TXT"
db_name:    .text "DEMO"
t_orders:   .text "ORDERS"
c_orderno:  .text "ORDERNO"
.end
)";
}

class ConditionRuns : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    const std::string demo = source_ + "/apps/demo/";
    const std::string kdf = "'" + program("kdf") + "'";
    // CUSTOMER is loaded beside ORDERS because one condition selects from it in a subquery.
    ASSERT_EQ(shell(kdf + " create DEMO '" + demo + "demo.schema' --force && " + kdf + " load DEMO CUSTOMER '" + demo +
                    "customer.csv' && " + kdf + " load DEMO ORDERS '" + demo + "orders.csv'"),
              0)
        << read("err.txt");
    add_message_file();
    link_runtime();
  }
  // The order numbers the listing shows.
  std::string orders(const std::string& condition) {
    write("main.asm", listing_program(condition));
    // Failures come back as text, so the caller's comparison prints the reason and the remaining
    // cases still run.
    if (shell("'" + program("marlin-asm") + "' -o MARLIN main.asm") != 0) return "does not assemble: " + read("err.txt");
    // Without this, a run that wrote no listing would be judged by the previous case's rows.
    fs::remove(path("LIST.TXT"));
    RunResult r = run();
    if (r.exit_code != 0) return "exit " + std::to_string(r.exit_code) + ": " + r.errors;
    std::string text = read("LIST.TXT"), out;
    std::regex number("\\b50[0-9][0-9]\\b");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
      out += (out.empty() ? "" : " ") + it->str();
    // Added without a blank, so order numbers together with the warning match no expected value.
    if (text.find("No rows satisfy") != std::string::npos) out += "(none)";
    return out;
  }
};

TEST_F(ConditionRuns, OrdersSelectedByConditions) {
  struct Case {
    const char* condition;
    const char* orders;
  };
  // COUNT numbers the rows that pass the rest of the condition: quantities 3, 200 and 2 qualify as
  // 5003, 5004 and 5005, and COUNT > 1 drops 5003. BET includes both ends, as 5003 with 3 and 5006
  // with 12 show.
  const Case cases[] = {
      {"QTY > 5 AND COUNT = 2", "5002"},
      {"QTY > .MINQ", "5002 5004 5006"},
      {"LIMIT = 2", "5001 5002"},
      {"QTY BET 3 AND 12", "5001 5003 5006"},
      {"ORDERED > 02/03/88 AND AT < 12:00", "5004 5006"},
      {"CUSTNO IN (SELECT CUSTNO FROM CUSTOMER WHERE CITY = Springfield)", "5001 5002 5006"},
      {"CUSTNO NOT IN (1001, 1002)", "5003 5004 5006"},
      {"(QTY < 5 OR QTY > 100) AND COUNT > 1", "5004 5005"},
      {"QTY = 7", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(orders(c.condition), c.orders) << c.condition;
}

}  // namespace
}  // namespace marlin::e2e
