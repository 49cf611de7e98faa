// Whole runs of marlin: how a run starts, ends and fails, as the user sees it.
#include <system_error>

#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// Each test assembles a small main block, runs it with chosen arguments, keys or environment, and
// compares the exit code, standard error and the captured screen. A run that ends normally gives
// 0, and one stopped by an error gives 1. Several tests run more than once in the same directory,
// so a file added, renamed or damaged for one run is still so for the next unless it is written
// again. Screen lines count from 0 while the blocks count rows from 1, so row 5 is line(4).
const char kEndsAtOnce[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        EOS
        RET
.end
)";

const char kNoFunction[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        BAD
.end
)";

TEST_F(EndToEnd, MainBlockReturnsAndTheRunEndsWithZero) {
  assemble(kEndsAtOnce);
  add_message_file();
  link_runtime();
  RunResult r = run("MARLIN", "12 abc");
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.screen, std::string(25, '\n'));  // a blank screen, captured all the same
}

TEST_F(EndToEnd, FatalErrorShowsItsMessageWithOrWithoutTheMessageFile) {
  assemble(kNoFunction);
  link_runtime();
  // No message file exists yet, so the screen shows only the number, and standard error gets a
  // second line saying why.
  RunResult bare = run();
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_EQ(bare.line(0), "FATAL ERROR : (30000)");
  EXPECT_EQ(bare.errors,
            "marlin: fatal error 0\n"
            "marlin: no message file MARLIN.MSG: messages were shown by number\n");

  // Only the message file is new; the code and the runtime are those of the first run, so the
  // different text comes from that file.
  add_message_file();
  RunResult told = run();
  EXPECT_EQ(told.exit_code, 1);
  EXPECT_EQ(told.line(0), "Fatal error 0: an instruction has no function");
}

TEST_F(EndToEnd, AbortOutsideAnyEvaluationShowsThePendingErrorWithItsParameter) {
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST name
        VAR                      ; no such variable: ErrorCode 20, the name as $1
        RET
name:   .text "NOSUCH"
.end
)");
  add_message_file();
  link_runtime();
  RunResult r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.line(0), "Variable NOSUCH does not exist");
  // The closing parenthesis is part of the search, so a longer number that begins with 20 does not
  // match.
  EXPECT_NE(r.errors.find("ErrorCode 20)"), std::string::npos) << r.errors;
}

TEST_F(EndToEnd, AbortOutsideAnyEvaluationReportsItsErrorAndExitsWithOne) {
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
        TYPEERR
.end
)");
  add_message_file();
  link_runtime();
  RunResult r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.line(0), "The expression has a value of the wrong type");
  EXPECT_NE(r.errors.find("ErrorCode 2179"), std::string::npos) << r.errors;
}

TEST_F(EndToEnd, PendingErrorIsReportedAtTheEndOfItsStatementAndTheRunGoesOn) {
  // Row 30 is outside 1 to 25, so the first WRITE leaves an error pending and its EOS reports it
  // on the top line. The second statement then writes on row 5, which proves that the run went on.
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST word
        INT8 30                  ; no such row: ErrorCode 561
        INT8 1
        WRITE 3
        EOS
        CONST word
        INT8 5
        INT8 1
        WRITE 3
        EOS
        RET
word:   .text "after"
.end
)");
  link_runtime();
  RunResult bare = run();
  EXPECT_EQ(bare.exit_code, 0) << bare.errors;
  EXPECT_EQ(bare.line(0), "Error : (561)");
  EXPECT_EQ(bare.line(4), "after");

  add_message_file();
  RunResult told = run();
  EXPECT_EQ(told.line(0), "The row must be from 1 to 25");
  EXPECT_EQ(told.line(4), "after");
}

TEST_F(EndToEnd, EscapeAtTheAbortAndQuitPromptsEndsTheRunNormally) {
  // The block jumps back for ever and never reaches a RET, so the run can end only through the
  // keys.
  const char loop[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
again:  EOS
        JMP again
.end
)";
  assemble(loop);
  add_message_file();
  link_runtime();
  // The x typed ahead interrupts the loop, the first [ESC] answers the abort question and the
  // second the quit question. Leaving this way counts as a normal end, hence exit code 0.
  RunResult r = run("MARLIN", "", "[Ahead]x[ESC][ESC]");
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(r.line(1), "Press [ESC] to abort, any key else to continue");
  EXPECT_EQ(r.line(2), "Type [ESC] to QUIT, any other key to continue");
}

// Writes argument 0, %1-0 + 1, %2-0, %10-0 + 1 and #ARGC on rows 1 to 5: the
// sums show that the arguments were typed (an INTEGER and a DATE).
const char kShowArguments[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST n0
        FETCH
        INT8 1
        INT8 1
        WRITE 3
        EOS
        CONST n1
        FETCH
        INT8 1
        ADD
        INT8 2
        INT8 1
        WRITE 3
        EOS
        CONST n2
        FETCH
        INT8 3
        INT8 1
        WRITE 3
        EOS
        CONST n10
        FETCH
        INT8 1
        ADD
        INT8 4
        INT8 1
        WRITE 3
        EOS
        CONST argc
        FETCH
        INT8 5
        INT8 1
        WRITE 3
        EOS
        RET
n0:     .text "%0-0"
n1:     .text "%1-0"
n2:     .text "%2-0"
n10:    .text "%10-0"
argc:   .text "#ARGC"
.end
)";

TEST_F(EndToEnd, ArgumentsBecomeTypedVariables) {
  assemble(kShowArguments);
  add_message_file();
  link_runtime();
  // Without the "!" there are ten arguments, from 12 as %1-0 to the date as %10-0. #ARGC also
  // counts argument 0, which makes 11. Adding 1 turns 12 into 13 and 12/25/86 into the next day.
  RunResult r = run("MARLIN", "! 12 abc 3 4 5 6 7 8 9 12/25/86");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  std::string argument0 = "C:" + path("MARLIN").string();
  std::replace(argument0.begin(), argument0.end(), '/', '\\');
  EXPECT_EQ(r.line(0), argument0);  // absolute, in DOS form, the link's own name
  EXPECT_EQ(r.line(1), "13");
  EXPECT_EQ(r.line(2), "abc");
  EXPECT_EQ(r.line(3), "12/26/86");  // the tenth argument is %10-0, a DATE
  EXPECT_EQ(r.line(4), "11");        // the "!" is not counted

  // Here the "!" takes the place of abc as the second argument, so there are again ten and #ARGC
  // stays 11.
  RunResult late = run("MARLIN", "12 ! 3 4 5 6 7 8 9 12/25/86");  // a "!" after the first is an argument
  ASSERT_EQ(late.exit_code, 0) << late.errors;
  EXPECT_EQ(late.line(2), "!");
  EXPECT_EQ(late.line(4), "11");
}

TEST_F(EndToEnd, DescriptorProblemsEndWithOneLineReasons) {
  // Nothing has been assembled yet, so the runtime finds no descriptor beside it.
  link_runtime();
  RunResult missing = run();
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.errors.find("no application descriptor"), std::string::npos) << missing.errors;
  EXPECT_EQ(std::count(missing.errors.begin(), missing.errors.end(), '\n'), 1);
  EXPECT_EQ(missing.screen, std::string(25, '\n'));  // the capture is written on every way out

  assemble(kEndsAtOnce);
  std::string apd = read("MARLIN.APD");
  write("MARLIN.APD", apd.substr(0, apd.size() - 5));  // the end entry cut short
  RunResult cut = run();
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.errors, "marlin: application descriptor: the directory has no end entry inside the record\n");

  // Assembling again replaces the descriptor cut short above; otherwise the run would stop there
  // and never get to the damaged code file.
  assemble(kEndsAtOnce);
  std::string ovl = read("MARLIN.OVL");
  write("MARLIN.OVL", ovl.substr(0, 8));  // shorter than its directory says
  RunResult shorter = run();
  EXPECT_EQ(shorter.exit_code, 1);
  EXPECT_NE(shorter.errors.find("of code that has 8 bytes"), std::string::npos) << shorter.errors;
}

TEST_F(EndToEnd, UnusablePasswordKeyIsRefusedAtStart) {
  assemble(kEndsAtOnce);
  link_runtime();
  // The value has two words instead of eight, and zz is not hexadecimal. The block would end with
  // 0 by itself, so exit code 1 comes from the check at the start.
  RunResult r = run("MARLIN", "", "", "MARLIN_PASSWORD_KEY=12,zz");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.errors, "marlin: MARLIN_PASSWORD_KEY is not eight 16-bit hexadecimal words separated by commas\n");
}

TEST_F(EndToEnd, MissingCodeFileIsAskedForOnce) {
  assemble(kEndsAtOnce);
  // The code file keeps its contents under another name, so the run can succeed once that name is
  // typed at the prompt.
  fs::rename(path("MARLIN.OVL"), path("OTHER.OVL"));
  link_runtime();
  // The blanks around the name do not keep the file from being found, and the leading one is not
  // shown after the prompt.
  RunResult found = run("MARLIN", "", " OTHER.OVL [Enter]");
  EXPECT_EQ(found.exit_code, 0) << found.errors;
  std::string expected = "Cannot find overlay file : C:" + path("MARLIN.OVL").string();
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(found.line(0), expected);
  EXPECT_EQ(found.line(1), "Enter new file spec: OTHER.OVL");

  // The question comes only once: a second name that cannot be opened ends the run instead of
  // asking again.
  RunResult refused = run("MARLIN", "", "NOPE.OVL[Enter]");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.line(2), "Cannot open file : NOPE.OVL");
  // Standard error also names the file on the host and the host's reason.
  EXPECT_EQ(refused.errors, "marlin: Cannot open file : NOPE.OVL (code file NOPE.OVL, " + path("NOPE.OVL").string() +
                                ": No such file or directory)\n");
  RunResult nothing_typed = run("MARLIN", "", "[Enter]");
  // Cuts off the words before the drive letter and leaves the DOS path of the code file. With
  // nothing typed the message shows an empty name, but the reason in parentheses still names this
  // file.
  const std::string companion = expected.substr(expected.find("C:"));
  EXPECT_EQ(nothing_typed.errors, "marlin: Cannot open file :  (code file " + companion + ", " +
                                      path("MARLIN.OVL").string() + ": No such file or directory)\n");
}

TEST_F(EndToEnd, BoundExecutableRunsWithoutItsCompanionFiles) {
  // With true as the last argument the code goes into the executable itself, so link_runtime is
  // not called and no SALES.OVL may appear. The message file is still a separate one.
  assemble(kNoFunction, "SALES", true);
  add_message_file("SALES");
  RunResult r = run("SALES");
  EXPECT_EQ(r.exit_code, 1);  // it ran its own main block, which fails as written
  EXPECT_EQ(r.line(0), "Fatal error 0: an instruction has no function");
  EXPECT_FALSE(fs::exists(path("SALES.OVL")));
}

// A MARLIN_DRIVE_X that names no usable directory ends the start with a
// reason naming the variable and the directory.
TEST_F(EndToEnd, ADriveMappedToNoUsableDirectoryIsNamedAtStart) {
  assemble(kEndsAtOnce);
  add_message_file();
  link_runtime();
  write("plain.txt", "a file, not a directory");
  // The link exists but its target does not, and the mapping must be reported as missing all the
  // same.
  fs::create_symlink(path("gone"), path("dangling"));
  const std::string here = dir_.string();
  struct Case {
    std::string environment;
    std::string reason;  // empty: the run starts
  };
  // Relative directories are taken from the directory of the run, so "missing" is reported with
  // its full path. A path that leads through a plain file counts as not existing, while the plain
  // file itself is reported as not a directory.
  std::vector<Case> cases = {
      {"MARLIN_DRIVE_C=" + here + "/missing", "MARLIN_DRIVE_C maps C: to " + here + "/missing, which does not exist"},
      {"MARLIN_DRIVE_D=missing", "MARLIN_DRIVE_D maps D: to " + here + "/missing, which does not exist"},
      {"MARLIN_DRIVE_E=dangling", "MARLIN_DRIVE_E maps E: to " + here + "/dangling, which does not exist"},
      {"MARLIN_DRIVE_F=plain.txt/sub", "MARLIN_DRIVE_F maps F: to " + here + "/plain.txt/sub, which does not exist"},
      {"MARLIN_DRIVE_G=plain.txt", "MARLIN_DRIVE_G maps G: to " + here + "/plain.txt, which is not a directory"},
      // The first bad drive is named, whatever the confinement.
      {"MARLIN_CONFINE=1 MARLIN_DRIVE_C=. MARLIN_DRIVE_Z=/nonexistent-drive",
       "MARLIN_DRIVE_Z maps Z: to /nonexistent-drive, which does not exist"},
      // Usable mappings, and an empty one that unmaps its drive, start the run.
      {"MARLIN_DRIVE_C=. MARLIN_DRIVE_D=/ MARLIN_DRIVE_E=", ""},
  };
  // Permissions bind only a user other than root.
  fs::create_directories(path("locked"));
  fs::permissions(path("locked"), fs::perms::none);
  std::error_code denied;
  // Trying to open the directory shows whether the permissions bind this user. The error_code form
  // reports a refusal in denied instead of throwing, and the case for drive H is added only then.
  fs::directory_iterator probe(path("locked"), denied);
  if (denied)
    cases.push_back({"MARLIN_DRIVE_H=locked",
                     "MARLIN_DRIVE_H maps H: to " + here + "/locked, which cannot be read (Permission denied)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    RunResult r = run("MARLIN", "", "", c.environment);
    // An empty reason stands for a run that starts: it must exit with 0 and write nothing to
    // standard error.
    EXPECT_EQ(r.exit_code, c.reason.empty() ? 0 : 1);
    EXPECT_EQ(r.errors, c.reason.empty() ? "" : "marlin: " + c.reason + "\n");
  }
  // Gives the rights back so that the directory can be listed and removed afterwards. The loop
  // uses EXPECT and not ASSERT, so a failed case still gets here.
  fs::permissions(path("locked"), fs::perms::owner_all);
}

}  // namespace
}  // namespace marlin::e2e
