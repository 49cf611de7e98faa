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
  const char* reason;  // a piece of standard error ("" when it stays empty)
  const char* signal = nullptr;  // sent to the run once it is under way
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
  };
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.name);
    assemble(writes_then(c.ending));
    add_message_file();
    link_runtime();
    fs::remove(path("KEPT.TXT"));
    RunResult r;
    if (c.signal) {
      fs::remove(path("screen.txt"));
      r.exit_code = shell(std::string("sleep 1 | MARLIN_HEADLESS=1 MARLIN_SCREEN=screen.txt ./MARLIN & sleep 0.3; kill -") +
                          c.signal + " $!; wait $!");
      r.errors = read("err.txt");
      r.screen = read("screen.txt");
      EXPECT_EQ(r.screen, std::string(25, '\n')) << "the screen is captured";
    } else {
      r = run("MARLIN", "", c.keys);
    }
    EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
    if (*c.reason) EXPECT_NE(r.errors.find(c.reason), std::string::npos) << r.errors;
    else EXPECT_EQ(r.errors, "");
    EXPECT_EQ(read("KEPT.TXT"), std::string(kKeptLine) + "\r\n\x1a");
  }
}

}  // namespace
}  // namespace marlin::e2e
