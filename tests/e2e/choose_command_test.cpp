// The pick lists of opcode 237 over small databases made with kdf: the
// databases of the current directory, the tables (system tables, views and
// tables the user may not read left out), the views, the forms and reports
// named by the rows of their system tables, and the columns of a table; the
// empty list's notice; and no ErrorCode left behind by the quiet checks.
#include <fstream>

#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// Opens the database named by %1-0 (unless it is "-"), runs CHOOSE with the
// flag byte FLAGS, then shows PICK on row 24.
std::string choose_app(int flags, bool with_table, bool with_row) {
  // The operands go on in the order name of the variable, then table, then row, and they have to
  // suit the flags: 0x60 comes with the table name, 0x21 with the row number. The EOS that ends
  // the statement is in the text after the splice.
  std::string statement = "        CONST v_pick\n";
  if (with_table) statement += "        CONST t_table\n";
  if (with_row) statement += "        CONST r_three\n";
  // The flags are written in decimal, so 0x20 reaches the assembler as CHOOSE 32.
  statement += "        CHOOSE " + std::to_string(flags) + "\n";
  return R"(
.section "CHOOSE.APP"
.block "MAIN"
        CONST v_pick
        CONST t_unset
        ASSIGN
        EOS
        DATA {
            CONSTA v_db
            FETCH
            CONSTA t_none
            EQ
            COND
        }
        TEST open
        GOTO chosen
open:   CONST v_db
        FETCH
        OPENDB 1
        EOS
chosen:
)" + statement + R"(
        EOS
        CONST v_pick
        INT8 24
        INT8 1
        SHOW 8
        EOS
        RET
v_pick:  .text "PICK"
v_db:    .text "%1-0"
t_none:  .text "-"
t_unset: .text "unset"
t_table: .text "customer"
r_three: .integer 3
.end
)";
}

// Builds the two databases before each test, so both lie in the current directory even when a test
// opens neither. choose() then makes and runs a program around one CHOOSE, and stored() reads back
// what that left in PICK.
class ChooseCommand : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    // Single quotes keep the path one shell word even if it holds blanks.
    kdf_ = "'" + program("kdf") + "'";
    // SHOP: everyone owns it; a view, forms and reports.
    write("shop.schema",
          "system-tables\n"
          "table CUSTOMER\n  CUSTNO INTEGER\n  NAME TEXT 20\n  CITY TEXT 12\n"
          "table ORDERS\n  ORDERNO INTEGER\n"
          "view BIGBUYER CUSTOMER\n");
    // The last row repeats the first in lower case, so a list that told names apart by case would
    // show the form twice.
    write("forms.csv", "FNAME,FTABLE\nCUSTFORM,CUSTOMER\nORDFORM,ORDERS\ncustform,CUSTOMER\n");
    write("reports.csv", "RNAME,RTABLE\nSALES,ORDERS\n");
    // SAFE: an owner password; one table behind its own passwords.
    write("safe.schema",
          "owner BOSS\n"
          "system-tables\n"
          "table CUSTOMER read PEEK modify POKE\n  CUSTNO INTEGER\n"
          "table PUBLIC\n  N INTEGER\n");
    // SHOP has to exist before its rows are loaded, and && stops at the first step that fails.
    // SAFE gets its system tables but no rows, which the empty list of forms relies on. A fatal
    // failure here keeps the test body from running.
    ASSERT_EQ(shell(kdf_ + " create SHOP shop.schema && " + kdf_ + " load SHOP FORMS forms.csv && " + kdf_ +
                    " load SHOP REPORTS reports.csv && " + kdf_ + " create SAFE safe.schema"),
              0)
        << read("err.txt");
    ASSERT_EQ(shell(kdf_ + " check SHOP"), 0) << read("out.txt") << read("err.txt");
  }

  // The database "-" makes the program skip OPENDB and reach CHOOSE with nothing open; the keys
  // are what the user types at the list or its prompt.
  RunResult choose(int flags, const std::string& database, const std::string& keys, bool with_table = false,
                   bool with_row = false) {
    assemble(choose_app(flags, with_table, with_row), "CHOOSE");
    add_message_file("CHOOSE");
    link_runtime("CHOOSE");
    return run("CHOOSE", database, keys);
  }
  // SHOW writes to row 24 counted from 1, while line() counts from 0.
  static std::string stored(const RunResult& r) { return r.line(23); }

  std::string kdf_;
};

TEST_F(ChooseCommand, EachKindOfList) {
  struct Case {
    const char* what;
    int flags;
    const char* database;
    bool with_table;
    const char* title;
    // Starts at the left border, so an unwanted entry ahead of the first expected one breaks the
    // match.
    const char* items;  // the item row of the frame
    const char* keys;
    // Enter stores the marked item; F10 and Esc store the key's own word, HELP or ESC, instead.
    const char* stored;
  };
  // Items are padded to the longest name plus two blanks: beside CUSTNO, NAME takes 4 + 4 columns.
  const Case cases[] = {
      {"databases: one entry for three files", 0x10, "-", false, "Choose a database", "║  SAFE  SHOP  ",
       "[Right][Enter]", "SHOP"},
      {"tables: no system tables, no views", 0x20, "SHOP", false, "Choose a table", "║  CUSTOMER  ORDERS  ",
       "o[Enter]", "ORDERS"},
      {"tables the user may read", 0x20, "SAFE", false, "Choose a table", "║  PUBLIC  ", "[Enter]", "PUBLIC"},
      {"views", 0x30, "SHOP", false, "Choose a view", "║  BIGBUYER  ", "[Enter]", "BIGBUYER"},
      {"forms: each name once", 0x40, "SHOP", false, "Choose a form", "║  CUSTFORM  ORDFORM  ", "[End][Enter]",
       "ORDFORM"},
      {"reports", 0x50, "SHOP", false, "Choose a report", "║  SALES  ", "[F10]", "HELP"},
      {"columns of a table named in lower case", 0x60, "SHOP", true, "Choose a column", "║  CUSTNO  NAME    CITY  ",
       "[ESC]", "ESC"},
  };
  for (const Case& c : cases) {
    RunResult r = choose(c.flags, c.database, c.keys, c.with_table);
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.errors;
    EXPECT_NE(r.screen.find(c.title), std::string::npos) << c.what << "\n" << r.screen;
    EXPECT_NE(r.screen.find(c.items), std::string::npos) << c.what << "\n" << r.screen;
    EXPECT_EQ(stored(r), c.stored) << c.what << "\n" << r.screen;
    EXPECT_EQ(r.screen.find("refused"), std::string::npos) << c.what << ": no ErrorCode 41 is left\n" << r.screen;
  }
}

TEST_F(ChooseCommand, EmptyListsSaySoAndLeaveTheVariable) {
  struct Case {
    const char* what;
    int flags;
    const char* database;
    bool with_table;
    const char* notice;
  };
  // The table of the last case does exist in SAFE, but it has a read password that the program
  // never gives, so its columns count as none.
  const Case cases[] = {
      {"tables without a database", 0x20, "-", false, "No tables available to be choosen"},
      {"views of a database without any", 0x30, "SAFE", false, "No views available to be choosen"},
      {"forms of a FORMS table without rows", 0x40, "SAFE", false, "No forms available to be choosen"},
      {"columns of a table the user may not read", 0x60, "SAFE", true, "No columns available to be choosen"},
  };
  for (const Case& c : cases) {
    // The one key answers the prompt that follows the notice.
    RunResult r = choose(c.flags, c.database, "x", c.with_table);
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.errors;
    // After the notice of the opened database, if any.
    const int first = r.line(0) == " Database exists" ? 1 : 0;
    EXPECT_EQ(r.line(first), c.notice) << c.what << "\n" << r.screen;
    EXPECT_EQ(r.line(first + 1), "Press any key to continue") << c.what << "\n" << r.screen;
    // The program assigns "unset" to PICK before CHOOSE, so finding it again shows that the empty
    // list stored nothing.
    EXPECT_EQ(stored(r), "unset") << c.what;
    EXPECT_EQ(r.screen.find("refused"), std::string::npos) << c.what << "\n" << r.screen;
  }
}

TEST_F(ChooseCommand, TheEmptyListsPromptStaysOffTheOutputFile) {
  // No database is opened, so the list of tables is sure to be empty. Output is routed to both the
  // file and the screen around CHOOSE, then back to the screen alone before the program ends.
  assemble(R"(
.section "CHOOSE.APP"
.block "MAIN"
        CONST file
        CONST screen
        ROUTE 1
        EOS
        CONST v_pick
        CHOOSE 0x20
        EOS
        CONST screen
        ROUTE 0
        EOS
        RET
v_pick: .text "PICK"
file:   .text "NOTICE.TXT"
screen: .text "SCREEN"
.end
)",
           "CHOOSE");
  add_message_file("CHOOSE");
  link_runtime("CHOOSE");
  RunResult r = run("CHOOSE", "", "x");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::string out = read("NOTICE.TXT");
  EXPECT_NE(out.find("No tables available to be choosen\r\n"), std::string::npos) << out << r.screen << r.errors;
  // The notice is output and follows the route; the prompt must show on the screen only, which the
  // next check confirms.
  EXPECT_EQ(out.find("Press any key"), std::string::npos) << out;
  EXPECT_NE(r.screen.find("Press any key to continue"), std::string::npos) << r.screen;
}

TEST_F(ChooseCommand, APickListFromAGivenRow) {
  // 0x21 is the table list of 0x20 with the low bit set, which goes with the extra row operand,
  // here 3.
  RunResult r = choose(0x21, "SHOP", "[Enter]", false, true);
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_NE(r.line(2).find("Choose a table"), std::string::npos) << r.screen;
  EXPECT_EQ(stored(r), "CUSTOMER");
}

}  // namespace
}  // namespace marlin::e2e
