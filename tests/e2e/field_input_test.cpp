// Field input in whole runs: values typed into new and existing variables
// with scripted keys, a date that does not exist refused at the end of its
// statement, an hour alone, a single keystroke by name and an entry cut by
// Enter. Each value is then shown back as the prompt of one more field (into
// X), so the captured screen proves what was stored.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

const char* const kAsk = R"(
.section "MAIN"
.block "MAIN"
        CLS 0
        EOS
        ; A new variable from the typed text: the first type that parses.
        CONST qty
        CONST p_qty
        INT8 2
        INT8 1
        INPUT 0x02
        EOS
        ; A DATE variable keeps its type; 31/31/88 is refused (480).
        CONST due
        DECLARE 4
        EOS
        CONST due
        CONST p_due
        INT8 3
        INT8 1
        INPUT 0x02
        EOS
        CONST due
        CONST p_due
        INT8 5
        INT8 1
        INPUT 0x02
        EOS
        ; A TIME variable given an hour alone.
        CONST at
        DECLARE 5
        EOS
        CONST at
        CONST p_at
        INT8 6
        INT8 1
        INPUT 0x02
        EOS
        ; A single keystroke into a text, width 0.
        CONST key
        INT8 0
        CONST p_key
        INT8 7
        INT8 1
        INPUT 0x12
        EOS
        ; A width of 5 and the cursor moved back before Enter.
        CONST word
        INT8 5
        CONST p_word
        INT8 8
        INT8 1
        INPUT 0x12
        EOS
        ; Show each value back on rows 10 to 14.
        CONST x
        CONST qty
        FETCH
        INT8 10
        INT8 1
        INPUT 0x02
        EOS
        CONST x
        CONST due
        FETCH
        INT8 11
        INT8 1
        INPUT 0x02
        EOS
        CONST x
        CONST at
        FETCH
        INT8 12
        INT8 1
        INPUT 0x02
        EOS
        CONST x
        CONST key
        FETCH
        INT8 13
        INT8 1
        INPUT 0x02
        EOS
        CONST x
        CONST word
        FETCH
        INT8 14
        INT8 1
        INPUT 0x02
        EOS
        END

qty:    .text "QTY"
due:    .text "DUE"
at:     .text "AT"
key:    .text "KEY"
word:   .text "WORD"
x:      .text "X"
p_qty:  .text "Quantity: "
p_due:  .text "Due date: "
p_at:   .text "Hour: "
p_key:  .text "Press a key: "
p_word: .text "Word: "
.end
)";

TEST_F(EndToEnd, TypedValuesAreStoredInTheirVariablesTypes) {
  assemble(kAsk);
  add_message_file();
  link_runtime();
  const std::string keys =
      "42[Enter]"                   // a new variable: INTEGER
      "31/31/88[Enter]"             // a DATE variable: refused
      "2/29/88[Enter]"              // ... and accepted
      "9[Enter]"                    // a TIME variable: an hour alone
      "[Alt][F3]"                   // one keystroke, by name
      "abcdefg[Left][Left][Enter]"  // width 5, cut at the cursor
      "[Enter][Enter][Enter][Enter][Enter]";  // the five read-back fields
  RunResult r = run("MARLIN", "", keys);
  ASSERT_EQ(r.exit_code, 0) << r.errors << r.screen;
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "Quantity: 42"},
      {2, "Due date: 31/31/88"},
      {3, "The value typed does not fit the variable's type"},
      {4, "Due date: 2/29/88"},
      {5, "Hour: 9"},
      {6, "Press a key:"},
      {7, "Word: abc"},
      {9, "42"},
      {10, "02/29/88"},
      {11, " 9:00:00"},
      {12, "[Alt][F3]"},
      {13, "abc"},
  };
  for (const auto& [row, text] : expected) EXPECT_EQ(r.line(row), text) << "row " << row << "\n" << r.screen;
}

}  // namespace
}  // namespace marlin::e2e
