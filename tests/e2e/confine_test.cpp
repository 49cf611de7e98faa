// MARLIN_CONFINE=1: the names an application uses cannot lead out of the
// mapped drives, through a link or otherwise, and C: is not the host's root.
#include "e2e_harness.h"
#include "ways_out_programs.h"

namespace marlin::e2e {
namespace {

std::string routes_to(const std::string& dos_name) { return routes_writes_then(dos_name, "routed"); }

TEST_F(EndToEnd, AConfinedRunCannotWriteThroughALinkOutOfItsDrive) {
  // C: is the application's directory, D: a directory in it; the link leads
  // to a directory beside them both.
  const fs::path outside = dir_.string() + "-outside";
  fs::create_directories(outside);
  fs::create_directories(path("drive"));
  fs::create_symlink(outside, path("drive/LINK"));
  const std::string drives = "MARLIN_DRIVE_C=. MARLIN_DRIVE_D=drive ";
  struct Case {
    const char* name;
    const char* environment;
    bool written_outside;
  };
  for (const Case& c : {Case{"unconfined", "", true}, Case{"confined", "MARLIN_CONFINE=1", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove(outside / "X.TXT");
    assemble(routes_to("D:\\\\LINK\\\\X.TXT"));
    add_message_file();
    link_runtime();
    RunResult r = run("MARLIN", "", "", drives + c.environment);
    EXPECT_EQ(fs::exists(outside / "X.TXT"), c.written_outside) << r.errors << r.screen;
  }
  // Inside the drive the confined run writes as any other.
  assemble(routes_to("D:\\\\IN.TXT"));
  RunResult r = run("MARLIN", "", "", drives + "MARLIN_CONFINE=1");
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(read("drive/IN.TXT"), "routed\r\n\x1a");
  // C: is unmapped unless named: the application itself lies on no drive.
  RunResult unmapped = run("MARLIN", "", "", "MARLIN_CONFINE=1");
  EXPECT_EQ(unmapped.exit_code, 1);
  EXPECT_NE(unmapped.errors.find("lies on no mapped DOS drive"), std::string::npos) << unmapped.errors;
  fs::remove_all(outside);
}

}  // namespace
}  // namespace marlin::e2e
