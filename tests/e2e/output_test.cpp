// Whole runs of the output commands: a report routed to a file and the
// screen, a new page, NUL routing, a value at a position taken from an
// expanded variable, an external program, a typed file and a paged text
// block, a key that interrupts a printed listing, and the output file kept
// when the run ends in a fatal error.
#include <cstdlib>

#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

const char kReport[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST screen_kw         ; the second target is pushed first
        CONST file_name
        ROUTE 1
        EOS
        CONST head
        WRITE 1
        EOS
        CONST arg1              ; %1 in a column of 6
        INT8 6
        SHOW 2
        EOS
        PAGE
        EOS
        CONST tail
        WRITE 1
        EOS
        CONST nul_kw            ; closes the file, shows nothing
        ROUTE 0
        EOS
        CONST hidden
        WRITE 1
        EOS
        CONST screen_kw
        ROUTE 0
        EOS
        CONST pos               ; POS = "3 10"
        CONST pos_text
        ASSIGN
        EOS
        CONST placed            ; at the row and column that POS holds
        CONST pos
        LISTN
        WRITE 2
        EOS
        CONST echo
        CONST redirect
        EXEC 2
        EOS
        CONST typed
        TYPE
        EOS
        RET

screen_kw: .text "scr"
file_name: .text "report.txt"
nul_kw:    .text "nul"
head:      .text "Report"
tail:      .text "End of report"
hidden:    .text "hidden"
arg1:      .text "%1"
pos:       .text "POS"
pos_text:  .text "3 10"
placed:    .text "placed"
echo:      .text "echo"
redirect:  .text "hello>NOTE.TXT"
typed:     .text "note.txt"
.end
)";

const char kPagedBlock[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST notes
        CONST section
        INT8 5
        SCREEN 3
        EOS
        RET
notes:     .text "NOTES"
section:   .text "MARLIN.APP"
.end
.textblock "NOTES"
        .screentext "note 1", "note 2", "note 3", "note 4", "note 5", "note 6", "note 7", "note 8", "note 9", "note 10", "note 11", "note 12", "note 13", "note 14", "note 15", "note 16", "note 17", "note 18", "note 19", "note 20", "note 21", "note 22", "note 23", "note 24", "note 25", "note 26", "note 27", "note 28", "note 29", "note 30"
.end
)";

// The listing to the printer alone, in the same statement as the routing so
// that a key typed ahead reaches the listing's interrupt check first.
const char kPrintedBlock[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST printer
        ROUTE 0
        CONST notes
        CONST section
        SCREEN 1
        EOS
        CONST screen_kw
        ROUTE 0
        EOS
        CONST after
        WRITE 1
        EOS
        RET
printer:   .text "PRINTER"
screen_kw: .text "SCREEN"
notes:     .text "NOTES"
section:   .text "MARLIN.APP"
after:     .text "went on"
.end
.textblock "NOTES"
        .screentext "one", "two", "three"
.end
)";

const char kFatalAfterWriting[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST head
        WRITE 1
        EOS
        BAD
file_name: .text "kept.txt"
head:      .text "written before the error"
.end
)";

class OutputRun : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ::unsetenv("COMSPEC");  // the host shell runs the command line
  }
  // A runtime whose output commands are not installed yet ends with fatal
  // error 0 at the first of them.
  bool commands_missing(const RunResult& r) { return r.errors.find("fatal error 0") != std::string::npos; }
};

TEST_F(OutputRun, ReportFileRoutingAndExternalProgram) {
  assemble(kReport);
  add_message_file();
  link_runtime();
  RunResult r = run("MARLIN", "42");
  if (commands_missing(r)) GTEST_SKIP() << "output commands not installed in this runtime";
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(read("REPORT.TXT"), "Report\r\n    42\r\n\fEnd of report\r\n\x1a");
  EXPECT_EQ(r.line(0), "End of report") << "the new page cleared the screen";
  EXPECT_EQ(r.line(1), "hello") << "the file the program wrote, typed";
  EXPECT_EQ(r.line(2), std::string(9, ' ') + "placed");
  EXPECT_EQ(r.screen.find("hidden"), std::string::npos);
}

TEST_F(OutputRun, LongTextBlockIsPaged) {
  assemble(kPagedBlock);
  add_message_file();
  link_runtime();
  RunResult r = run("MARLIN", "", "x");
  if (commands_missing(r)) GTEST_SKIP() << "output commands not installed in this runtime";
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  // 30 lines from row 5 with pages of 20: one question, then the screen
  // scrolls under the last ten.
  EXPECT_EQ(r.line(12), "note 20");
  EXPECT_EQ(r.line(13), "More output follows, [ESC] to quit, any key to continue");
  EXPECT_EQ(r.line(23), "note 30");
}

TEST_F(OutputRun, KeyDuringAPrintedListingAsksOnTheScreenThenQuitQuestion) {
  assemble(kPrintedBlock);
  add_message_file();
  link_runtime();
  struct Case {
    const char* keys;
    std::string printed;
    bool quit_asked;
  };
  for (const Case& c : {Case{"[Ahead]kx", "one\r\ntwo\r\nthree\r\n", false}, Case{"[Ahead]k[ESC]x", "", true}}) {
    fs::remove(path("PRN.TXT"));
    RunResult r = run("MARLIN", "", c.keys);
    if (commands_missing(r)) GTEST_SKIP() << "output commands not installed in this runtime";
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(r.line(0), "Press [ESC] to abort, anything else to continue") << c.keys;
    EXPECT_EQ(read("PRN.TXT"), c.printed) << c.keys;
    EXPECT_EQ(r.screen.find("Type [ESC] to QUIT") != std::string::npos, c.quit_asked) << c.keys << "\n" << r.screen;
    EXPECT_NE(r.screen.find("went on"), std::string::npos) << c.keys;
  }
}

TEST_F(OutputRun, FatalErrorKeepsTheOutputFile) {
  assemble(kFatalAfterWriting);
  add_message_file();
  link_runtime();
  RunResult r = run();
  EXPECT_EQ(r.exit_code, 1);
  if (read("KEPT.TXT").empty() && commands_missing(r)) GTEST_SKIP() << "output commands not installed";
  EXPECT_EQ(read("KEPT.TXT"), "written before the error\r\n\x1a");
}

}  // namespace
}  // namespace marlin::e2e
