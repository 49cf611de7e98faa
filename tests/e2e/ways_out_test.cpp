// Every way a run can end keeps what the application wrote to its output
// file: the file is written out and closed, with its Ctrl-Z, whether the
// run returns, fails with a fatal error, abandons an evaluation with nowhere
// to go, uses up its key script or is asked to end by a signal; and a signal
// ends the run in order, its screen captured.
#include "e2e_harness.h"
#include "ways_out_programs.h"

namespace marlin::e2e {
namespace {

struct WayOut {
  const char* name;
  const char* ending;  // the code after the line is written
  const char* keys;    // the key script ("" for none: standard input is empty)
  int exit_code;
  const char* reason;  // a piece of standard error ("" when it stays empty, null: the shell's)
  const char* signal = nullptr;  // sent to the run once it is under way
  const char* environment = "";  // more variables for the run
};


TEST_F(EndToEnd, EveryWayOutWritesOutTheOutputFile) {
  const WayOut cases[] = {
      {"orderly end", "        RET", "", 0, ""},
      {"fatal error", "        BAD", "", 1, "fatal error 0"},
      {"abort with nowhere to go", "        TYPEERR", "", 1, "ErrorCode 2179"},
      {"key script used up", kKeyLoop, "a", 1, "keyboard script exhausted"},
      // A signal is seen at the end-of-statement key poll, and in a key wait
      // on standard input that stays open.
      {"SIGTERM in a loop", kStatementLoop, "", 1, "ended by SIGTERM", "TERM"},
      {"SIGHUP in a key wait", kKeyLoop, "", 1, "ended by SIGHUP", "HUP"},
      // A jump back asks too, where no statement ever ends.
      {"SIGTERM in a busy loop", kBusyLoop, "", 1, "ended by SIGTERM", "TERM"},
      {"SIGINT in a busy loop", kBusyLoop, "", 1, "ended by SIGINT", "INT"},
      // A printer command that does not read holds no write past the signal.
      {"SIGTERM while the printer command does not read", kPrinterLoop, "", 1, "ended by SIGTERM", "TERM",
       "MARLIN_PRINTER='|sleep 30' "},
      // Signals that end the process at once still leave the file written.
      {"SIGQUIT in a busy loop", kBusyLoop, "", 128 + 3, nullptr, "QUIT"},
      {"SIGSEGV in a busy loop", kBusyLoop, "", 128 + 11, nullptr, "SEGV"},
  };
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.name);
    assemble(writes_then(c.signal ? erases_running_marker(c.ending) : c.ending));
    add_message_file();
    link_runtime();
    fs::remove(path("KEPT.TXT"));
    RunResult r;
    if (c.signal) {
      fs::remove(path("screen.txt"));
      write(kRunningMarker, "");
      // Signalled once it is in its ending, with standard input a pipe that
      // stays open. A run that does not end soon after the signal is
      // killed, and then its output file is not written.
      r.exit_code = signal_when_ready("rm -f keys.fifo; mkfifo keys.fifo; exec 3<>keys.fifo; " + std::string(c.environment) +
                                          "MARLIN_HEADLESS=1 MARLIN_SCREEN=screen.txt ./MARLIN <keys.fifo",
                                      std::string("[ ! -e ") + kRunningMarker + " ]", c.signal);
      r.errors = read("err.txt");
      r.screen = read("screen.txt");
      // A process that a signal kills at once writes no capture.
      if (c.exit_code == 1) {
        EXPECT_EQ(r.screen, std::string(25, '\n')) << "the screen is captured";
      }
    } else {
      r = run("MARLIN", "", c.keys);
    }
    EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
    if (c.reason && *c.reason) {
      EXPECT_NE(r.errors.find(c.reason), std::string::npos) << r.errors;
    } else if (c.reason) {
      EXPECT_EQ(r.errors, "");
    }
    const std::string kept = read("KEPT.TXT");
    if (c.signal) {
      EXPECT_TRUE(kept_line_and_erase_notice(kept)) << kept;
    } else {
      EXPECT_EQ(kept, std::string(kKeptLine) + "\r\n\x1a");
    }
  }
}

// A write past the file size limit (ulimit -f) is refused as on a full disk;
// it does not kill the run, which ends in order with its screen captured,
// and the output file that lacks what was written to it is named.
TEST_F(EndToEnd, FileSizeLimitDoesNotEndTheRun) {
  assemble(routes_writes_then("kept.txt", std::string(3000, 'x')));
  add_message_file();
  link_runtime();
  // 1 KiB: room for the capture and standard error, not for the line.
  const int code = shell("ulimit -f 1; MARLIN_HEADLESS=1 MARLIN_SCREEN=screen.txt ./MARLIN");
  const std::string errors = read("err.txt");
  EXPECT_EQ(code, 0) << errors;
  EXPECT_EQ(read("screen.txt").size(), 25u);
  EXPECT_LE(fs::file_size(path("KEPT.TXT")), 1024u);
  EXPECT_EQ(errors, "marlin: the output file KEPT.TXT lacks some of what was written to it (the disk is full)\n");

  // With room enough, nothing is said.
  EXPECT_EQ(shell("MARLIN_HEADLESS=1 ./MARLIN"), 0);
  EXPECT_EQ(read("err.txt"), "");
}

}  // namespace
}  // namespace marlin::e2e
