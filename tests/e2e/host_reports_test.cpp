// What the runtime and the tools tell on standard error and standard output
// at the edges of a run: reasons that cannot drive the terminal, files that
// could not be written, the options of the runtime's own name.
#include "e2e_harness.h"
#include "ways_out_programs.h"

namespace marlin::e2e {
namespace {

const std::string kPrintsALine = routes_writes_then("PRINTER", "printed");
// Printing without end, the same line over and over.
const std::string kPrintsWithoutEnd =
    routes_writes_then("PRINTER", "printed over and over", "again:  CONST head\n        WRITE 1\n        EOS\n        JMP again");

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST_F(EndToEnd, ReasonsShowControlBytesEscaped) {
  // The runtime: a link whose name carries an escape sequence.
  assemble(kPrintsALine);
  const std::string name = "RUN\x1b[2J";
  link_runtime(name);
  RunResult r = run("'" + name + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.errors.find("RUN\\x1b[2J.APD cannot be opened"), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find('\x1b'), std::string::npos);

  // A tool: bytes of a CSV header, as the reason quotes them.
  write("title.csv", "A\x1b]0;owned\x07,B\r\n1,2\n");
  ASSERT_EQ(shell("'" + program("kdf") + "' create db '" + source_ + "/apps/demo/demo.schema'"), 0) << read("err.txt");
  EXPECT_EQ(shell("'" + program("kdf") + "' load db CUSTOMER title.csv"), 1);
  std::string errors = read("err.txt");
  EXPECT_NE(errors.find("A\\x1b]0;owned\\x07"), std::string::npos) << errors;
  EXPECT_EQ(errors.find_first_of("\x1b\x07\r"), std::string::npos) << errors;

  // The assembler: a source name with a carriage return.
  EXPECT_EQ(shell("'" + program("marlin-asm") + "' $(printf 'no\\rsuch.asm')"), 1);
  EXPECT_EQ(read("err.txt"), "marlin-asm: cannot read no\\x0dsuch.asm: No such file or directory\n");
}

TEST_F(EndToEnd, PlacesThatCannotBeWrittenAreReportedAndTheRunGoesOn) {
  assemble(kPrintsALine);
  add_message_file();
  link_runtime();
  struct Case {
    const char* environment;
    const char* reason;  // the one line on standard error
  };
  const Case cases[] = {
      {"MARLIN_PRINTER=no/such/dir/prn.txt",
       "marlin: printer no/such/dir/prn.txt: it cannot be written: No such file or directory\n"},
      {"MARLIN_PRINTER='|cat >/dev/null; exit 3'",
       "marlin: printer |cat >/dev/null; exit 3: the command failed (exit status 3)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run("MARLIN", "", "", c.environment);
    EXPECT_EQ(r.exit_code, 0) << c.environment;
    EXPECT_EQ(r.errors, c.reason) << c.environment;
  }
  // The capture, written where no directory is (run() names its own first).
  RunResult r = run("MARLIN", "", "", "MARLIN_SCREEN=no/such/dir/screen.txt MARLIN_PRINTER=prn.txt");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.errors, "marlin: screen capture no/such/dir/screen.txt: it cannot be written: No such file or directory\n");
  EXPECT_EQ(read("prn.txt"), "printed\r\n");
}

TEST_F(EndToEnd, APrinterCommandThatStopsReadingIsReportedOnce) {
  assemble(kPrintsWithoutEnd);
  add_message_file();
  link_runtime();
  // Ended once the command has ended (the run has not collected it yet).
  int code = signal_when_ready("MARLIN_HEADLESS=1 MARLIN_PRINTER='|true' ./MARLIN </dev/null",
                               "ps -o stat= --ppid $run | grep -q Z", "TERM");
  std::string errors = read("err.txt");
  EXPECT_EQ(code, 1) << errors;
  EXPECT_EQ(count(errors, "marlin: printer |true: the command stopped reading before the output ended\n"), 1u) << errors;
  EXPECT_NE(errors.find("ended by SIGTERM"), std::string::npos) << errors;
}

TEST_F(EndToEnd, AKeyScriptWithoutEndIsReadAsUsedAndRefusedPastItsBound) {
  assemble(R"(
.section "MARLIN.APP"
.block "MARLIN"
again:  WAITKEY
        EOS
        JMP again
.end
)");
  add_message_file();
  link_runtime();
  // Within 300 MB of address space: a script read whole would not fit.
  // (A sanitized build reserves far more address space for its shadow.)
#ifdef MARLIN_SANITIZED
  const std::string limit;
#else
  const std::string limit = "ulimit -v 300000; ";
#endif
  int code = shell(limit + "MARLIN_HEADLESS=1 MARLIN_KEYS=/dev/zero ./MARLIN");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(read("err.txt"), "marlin: keyboard script /dev/zero is longer than 1 MiB: it is refused\n");
  // A file past the bound is refused before the run starts.
  write("long.txt", std::string((1 << 20) + 1, 'a'));
  RunResult r = run("MARLIN", "", "", "MARLIN_KEYS=long.txt");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.errors, "marlin: keyboard script long.txt is longer than 1 MiB: it is refused\n");
}

TEST_F(EndToEnd, ToolsRefuseAnInputPastTheirBound) {
#ifdef MARLIN_SANITIZED
  const std::string limit;
#else
  const std::string limit = "ulimit -v 400000; ";
#endif
  EXPECT_EQ(shell(limit + "'" + program("marlin-asm") + "' /dev/zero"), 1);
  EXPECT_EQ(read("err.txt"), "marlin-asm: cannot read /dev/zero: it is longer than 64 MiB\n");
  ASSERT_EQ(shell("'" + program("kdf") + "' create db /dev/zero"), 1);
  EXPECT_EQ(read("err.txt"), "kdf: cannot read /dev/zero: it is longer than 16 MiB\n");
}

TEST_F(EndToEnd, OwnOptionsOnlyUnderTheRuntimesOwnName) {
  // Under its own name, with nothing bound: the runtime's help and version.
  EXPECT_EQ(shell("'" + program("marlin") + "' --version"), 0);
  EXPECT_EQ(read("out.txt").rfind("marlin ", 0), 0u) << read("out.txt");
  EXPECT_EQ(shell("'" + program("marlin") + "' --help"), 0);
  EXPECT_NE(read("out.txt").find("usage:"), std::string::npos);
  for (const char* tool : {"marlin-asm", "marlin-dis", "marlin-msg", "kdf"}) {
    EXPECT_EQ(shell("'" + program(tool) + "' --version"), 0) << tool;
    EXPECT_EQ(read("out.txt").rfind(std::string(tool) + " ", 0), 0u) << tool;
  }
  // An application's arguments are its own: through its link, and bound
  // into a copy that is called marlin.
  assemble(kPrintsALine);
  add_message_file();
  link_runtime();
  RunResult linked = run("MARLIN", "--version", "", "MARLIN_PRINTER=prn.txt");
  EXPECT_EQ(linked.exit_code, 0) << linked.errors;
  EXPECT_EQ(linked.output.find("0.9"), std::string::npos) << linked.output;
  EXPECT_EQ(read("prn.txt"), "printed\r\n");
  fs::remove(path("MARLIN"));
  assemble(kPrintsALine, "marlin", true);
  add_message_file("marlin");
  fs::remove(path("prn.txt"));
  RunResult bound = run("marlin", "--help", "", "MARLIN_PRINTER=prn.txt");
  EXPECT_EQ(bound.exit_code, 0) << bound.errors;
  EXPECT_EQ(bound.output.find("usage:"), std::string::npos) << bound.output;
  EXPECT_EQ(read("prn.txt"), "printed\r\n");
}

}  // namespace
}  // namespace marlin::e2e
