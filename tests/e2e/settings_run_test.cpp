// Whole runs of the settings command and the error variable: the switches
// seen changing what other commands do, and the stored settings written back
// to the catalog file and read by the next run.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// Assembles small applications, runs them against a two-row ITEMS table and checks how SET and
// MSGCTL change what later statements show. The fixture builds and loads the database, adds the
// message file and links the runtime, so a test goes straight to assembling its code and running
// it with the keys it needs. Results are read from screen rows, from a routed output file or from
// the bytes of the catalog file. Statement order matters inside an application, because a setting
// acts on the statements after it until another one changes it.
constexpr const char* kSchema =
    "owner BOSS\n"
    "table ITEMS\n"
    "  ID INTEGER\n"
    "  NAME TEXT 8\n";

class SettingsRun : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    write("db.schema", kSchema);
    write("items.csv", "ID,NAME\n1,bolt\n2,nut\n");
    // The single quotes keep a program path that holds blanks together as one shell word.
    const std::string kdf = "'" + program("kdf") + "'";
    // The && leaves out the load when the create fails. A failure here is fatal: it leaves SetUp
    // at once, and GoogleTest then does not run the test body on a half-made database.
    ASSERT_EQ(shell(kdf + " create DB db.schema --force && " + kdf + " load DB ITEMS items.csv"), 0) << read("err.txt");
    add_message_file();
    // One link serves however many applications a test assembles; the stored settings test
    // assembles four in turn without linking again.
    link_runtime();
  }
  // Drops carriage returns and the 0x1A end mark but keeps line feeds, so the expected text can be
  // written with plain line feeds.
  std::string file_without_line_ends(const std::string& name) {
    std::string text;
    for (char c : read(name))
      if (c != '\r' && c != 0x1A) text += c;
    return text;
  }
};

// The same refused page length is tried with reporting off and then on. The first SHOW reads 747
// and, being a clean statement itself, leaves 0 for the second. Had the hidden message been shown
// after all, it would take row 0 and push both numbers down.
TEST_F(SettingsRun, ReportingOffHidesTheMessageButTheErrorVariableReadsTheCode) {
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST v_err
        MSGCTL 2
        EOS
        MSGCTL 1                ; reporting off
        EOS
        CONST minus             ; page length -1: refused with 747
        SET 0x82
        EOS
        CONST v_err
        SHOW 1
        EOS
        CONST v_err             ; 0 after the clean statement before
        SHOW 1
        EOS
        MSGCTL 0                ; reporting on
        EOS
        CONST minus
        SET 0x82
        EOS
        CONST v_err
        SHOW 1
        EOS
        RET
v_err: .text "ERR"
minus: .integer -1
.end
)");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(r.line(0), "       747");
  EXPECT_EQ(r.line(1), "         0");
  EXPECT_EQ(r.line(2), "The page length must be from 0 to 32767");
  EXPECT_EQ(r.line(3), "       747");
}

// The database is opened before the output is routed to LIST.TXT, so the notice of the open does
// not land in the compared file.
TEST_F(SettingsRun, ListingWithoutHeadings) {
  // The same listing text is used all three times, so a difference between the copies can come
  // from the heading switch alone.
  const std::string list =
      "        CONST c_id\n        INT8 0\n        CONST c_name\n        INT8 0\n"
      "        CONST t_items\n        ROWS 0 [0 0] 0 { }\n        EOS\n";
  assemble(".section \"MARLIN.APP\"\n.block \"MARLIN\"\n"
           "        CONST db_name\n        OPENDB 1\n        EOS\n"
           "        CONST file_name\n        ROUTE 0\n        EOS\n" +
           list + "        SET 0x5B\n        EOS\n" +  // headings off
           list + "        SET 0x5A\n        EOS\n" +  // and on again
           list + R"(        CONST screen_kw
        ROUTE 0
        EOS
        RET
db_name:   .text "DB"
file_name: .text "LIST.TXT"
screen_kw: .text "SCREEN"
t_items:   .text "ITEMS"
c_id:      .text "ID"
c_name:    .text "NAME"
.end
)");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::string with = " ID         NAME\n ---------- --------\n          1 bolt\n          2 nut\n";
  const std::string without = "          1 bolt\n          2 nut\n";
  // The third copy must have its headings again, which shows that 0x5A undoes 0x5B for later
  // listings.
  EXPECT_EQ(file_without_line_ends("LIST.TXT"), with + without + with);
}

// The two heading lines count towards the page. With a length of 3, one data row fits: ID, the
// dashes and 1 fill the page, the question follows, and the second page repeats the headings
// before 2. The notice of the open on row 0 takes no part in the count.
TEST_F(SettingsRun, PageLengthDecidesWhereTheListingAsks) {
  const std::string list =
      "        CONST c_id\n        INT8 0\n        CONST t_items\n        ROWS 0 [0] 0 { }\n        EOS\n";
  assemble(".section \"MARLIN.APP\"\n.block \"MARLIN\"\n"
           "        CONST db_name\n        OPENDB 1\n        EOS\n"
           "        CONST three\n        SET 0x82\n        EOS\n" +  // three lines a page
           list + "        CONST zero\n        SET 0x82\n        EOS\n" +  // no paging
           list + R"(        RET
db_name:   .text "DB"
t_items:   .text "ITEMS"
c_id:      .text "ID"
three:     .integer 3
zero:      .integer 0
.end
)");
  // The one key answers the question of the first listing; the second listing, with length 0, asks
  // nothing and needs no key.
  RunResult r = run("MARLIN", "", "x");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const char* expected[] = {" Database exists",
                            " ID", " ----------", "          1",
                            "More output follows, [ESC] to quit, any key to continue",
                            " ID", " ----------", "          2",  // the first listing's second page
                            " ID", " ----------", "          1", "          2",  // unpaged
                            ""};
  // The thirteenth row is expected empty, so a question or an extra row after the unpaged listing
  // would fail the test.
  for (int row = 0; row < 13; ++row) EXPECT_EQ(r.line(row), expected[row]) << "row " << row;
}

TEST_F(SettingsRun, InterruptCheckNoticesAndZeroOnDomainError) {
  // A key typed ahead from the start: with the interrupt check off, no end
  // of statement asks about it, and it is there for WAITKEY.
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
        SET 0x4D                ; interrupt check off
        EOS
        CONST minus_one         ; SQRT(-1) is null ...
        SQRT
        INT8 1
        INT8 1
        WRITE 0x03
        EOS
        SET 0x58                ; ... and 0 with zero on domain error
        EOS
        CONST minus_one
        SQRT
        INT8 2
        INT8 1
        WRITE 0x03
        EOS
        SET 0x4F                ; notices off: the open says nothing
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST t_done
        INT8 3
        INT8 1
        WRITE 0x03
        EOS
        WAITKEY
        EOS
        RET
db_name:   .text "DB"
minus_one: .integer -1
t_done:    .text "done"
.end
)");
  RunResult r = run("MARLIN", "", "[Ahead]x");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // The first root is taken before 0x58 is set, so it still shows as null.
  EXPECT_EQ(r.line(0), "-0-");
  // The number is padded on the left, so the leading blanks are skipped. On an entirely blank row
  // substr would throw, which fails the test as well.
  EXPECT_EQ(r.line(1).substr(r.line(1).find_first_not_of(' ')), "0.");
  EXPECT_EQ(r.line(2), "done");
  // The open comes after notices were switched off, so its usual line must be nowhere on the
  // screen, not just absent from a given row.
  EXPECT_EQ(r.screen.find("Database exists"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("Press [ESC]"), std::string::npos) << r.screen;
}

TEST_F(SettingsRun, CaseSensitivityAndToleranceDecideComparisons) {
  // Each comparison writes "equal" or "different" on its own row.
  auto compare = [](int row, const char* left, const char* right) {
    // The row number goes into the labels differN and showN, which keeps them distinct when
    // several comparisons are joined in one block. Screen rows count from 1 in the application,
    // hence the row + 1 below.
    const std::string r = std::to_string(row);
    return std::string("        DATA {\n            CONSTA ") + left + "\n            CONSTA " + right +
           "\n            EQ\n            COND\n        }\n        TEST differ" + r +
           "\n        CONST t_equal\n        JMP show" + r + "\ndiffer" + r + ": CONST t_different\nshow" + r +
           ": INT8 " + std::to_string(row + 1) + "\n        INT8 1\n        WRITE 0x03\n        EOS\n";
  };
  // Rows 0 to 2 compare the same two words before, during and after case sensitivity. Row 3
  // compares 1.004 with 1.0 before the tolerance is set, to give row 4 something to differ from.
  assemble(std::string(".section \"MARLIN.APP\"\n.block \"MARLIN\"\n") + compare(0, "lower", "upper") +
           "        SET 0x46\n        EOS\n" +  // case sensitive
           compare(1, "lower", "upper") + "        SET 0x47\n        EOS\n" + compare(2, "lower", "upper") +
           compare(3, "near", "one") +
           "        CONST tolerance\n        SET 0x86\n        EOS\n" + compare(4, "near", "one") +
           compare(5, "far", "one") +
           R"(        RET
lower:       .text "abc"
upper:       .text "ABC"
near:        .double 1.004
far:         .double 1.006
one:         .double 1.0
tolerance:   .real 0.005
t_equal:     .text "equal"
t_different: .text "different"
.end
)");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // With a tolerance of 0.005, 1.004 is 0.004 away from 1.0 and counts as equal, while 1.006 is
  // 0.006 away and stays different.
  const char* expected[] = {"equal", "different", "equal", "different", "equal", "different"};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(r.line(row), expected[row]) << "row " << row;
}

// An application that opens DB (mode 0 or 1), optionally asks for the
// password, and sets the null text; then shows a null.
std::string null_text_application(int mode, bool ask_password, const char* null_text) {
  std::string a = ".section \"MARLIN.APP\"\n.block \"MARLIN\"\n        CONST db_name\n        OPENDB " +
                  std::to_string(mode) + "\n        EOS\n";
  if (ask_password) a += "        SET 0x6A\n        EOS\n";
  // With a null pointer the setting is left alone, so the run shows whatever null text the
  // database has stored.
  if (null_text) a += "        CONST null_text\n        SET 0x84\n        EOS\n";
  a += R"(        CONST v_x
        CONST nothing
        ASSIGN
        EOS
        CONST v_x
        SHOW 1
        EOS
        RET
db_name:   .text "DB"
v_x:       .text "X"
nothing:   .integer null
)";
  // The label is written even when no statement uses it; its text is then empty.
  a += std::string("null_text: .text \"") + (null_text ? null_text : "") + "\"\n.end\n";
  return a;
}

TEST_F(SettingsRun, StoredSettingsAreWrittenOnlyWhenChangedByTheOwnerAndReadByTheNextRun) {
  // Taken after the load and before the first run, this copy is what the catalog file is measured
  // against. The four runs share one database, so their order matters.
  const std::string before = read("DB1.kdf");
  // Finds the shown null by skipping empty rows, the notice of the open and the password prompt,
  // since its row depends on which of these appear. Gives an empty string when no other row has
  // text.
  auto null_shown = [&](const RunResult& r) {
    for (int row = 0; row < 25; ++row) {
      const std::string l = r.line(row);
      if (!l.empty() && l != " Database exists" && l != "Enter your password:") return l;
    }
    return std::string();
  };

  // Not the owner: the run shows its own null text, and the file stays.
  assemble(null_text_application(0, false, "NIL"));
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(null_shown(r), "NIL");
  EXPECT_EQ(read("DB1.kdf"), before);

  // Opened read-only by the owner: the same.
  assemble(null_text_application(1, true, "NIL"));
  r = run("MARLIN", "", "boss[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(null_shown(r), "NIL");
  EXPECT_EQ(read("DB1.kdf"), before);

  // The owner: the four bytes of the null text change, nothing else.
  assemble(null_text_application(0, true, "N/A"));
  r = run("MARLIN", "", "boss[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::string after = read("DB1.kdf");
  // Equal sizes are required first, so the byte ranges cut out below line up in both copies.
  ASSERT_EQ(after.size(), before.size());
  // The three letters are padded with a blank to fill the four-byte field at offset 1121.
  EXPECT_EQ(after.substr(1121, 4), "N/A ");
  EXPECT_EQ(after.substr(0, 1121) + after.substr(1125), before.substr(0, 1121) + before.substr(1125));

  // The next run reads it.
  assemble(null_text_application(1, false, nullptr));
  // This application sets no null text and does not ask for the password, so N/A can come only
  // from the catalog file, which must also stay unchanged.
  r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(null_shown(r), "N/A");
  EXPECT_EQ(read("DB1.kdf"), after);
}

}  // namespace
}  // namespace marlin::e2e
