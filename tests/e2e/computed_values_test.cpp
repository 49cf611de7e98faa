// A whole run that computes values with the operators and the built-in
// functions and writes each at its row: the results, their types and their
// display forms as the user sees them on the screen.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

const char kComputed[] = R"(
.section "MAIN"
.block "MAIN"
        CLS 0
        EOS
        CONST seven
        CONST two
        DIV
        INT8 1
        INT8 1
        WRITE 3
        EOS
        CONST most
        CONST one
        ADD
        INT8 2
        INT8 1
        WRITE 3
        EOS
        CONST amount
        CONST amount
        ADD
        INT8 3
        INT8 1
        WRITE 3
        EOS
        CONST day
        CONST one
        ADD
        INT8 4
        INT8 1
        WRITE 3
        EOS
        CONST late
        CONST one
        ADD
        INT8 5
        INT8 1
        WRITE 3
        EOS
        CONST minus8
        CONST three
        POW
        INT8 6
        INT8 1
        WRITE 3
        EOS
        CONST a
        CONST b
        CAT
        CONST day
        TMON
        ADD
        LUC
        INT8 7
        INT8 1
        WRITE 3
        EOS
        CONST two
        FLOAT
        SQRT
        CTXT
        INT8 8
        INT8 1
        WRITE 3
        EOS
        END
seven:  .integer 7
two:    .integer 2
three:  .integer 3
one:    .integer 1
minus8: .integer -8
most:   .integer 999999999
amount: .currency 617283.75
day:    .date 1988-02-28
late:   .time 23:59:59
a:      .text "a"
b:      .text "b"
.end
)";

TEST_F(EndToEnd, ComputedValuesShowInTheirDisplayForms) {
  assemble(kComputed);
  add_message_file();
  link_runtime();
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors << r.screen;
  const std::vector<std::pair<int, std::string>> expected = {
      {0, std::string(19, ' ') + "3.5"},     // INTEGER / INTEGER is a DOUBLE, right-aligned in 22
      {1, "-0-"},                            // past the INTEGER range: null
      {2, "$1,234,567.50"},                  // CURRENCY digits carried, grouped, with the symbol
      {3, "02/29/88"},                       // a date moved by one day into the leap day
      {4, " 0:00:00"},                       // a time wraps within the day; no leading zero
      {5, std::string(17, ' ') + "-512."},   // a power of a negative base by an integer
      {6, "A BFEBRUARY"},                    // & joins with a blank, + without; upper case
      {7, "1.4142135623731"},                // CTXT of a DOUBLE in its conversion width
  };
  for (const auto& [row, text] : expected) EXPECT_EQ(r.line(row), text) << "row " << row << "\n" << r.screen;
}

}  // namespace
}  // namespace marlin::e2e
