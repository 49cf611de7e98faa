// A MARLIN_DRIVE_X that names no usable directory ends the start with a
// reason naming the variable and the directory, not with a misleading one.
#include <system_error>

#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

const char kEndsAtOnce[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        EOS
        RET
.end
)";

TEST_F(EndToEnd, ADriveMappedToNoUsableDirectoryIsNamedAtStart) {
  assemble(kEndsAtOnce);
  add_message_file();
  link_runtime();
  write("plain.txt", "a file, not a directory");
  fs::create_symlink(path("gone"), path("dangling"));
  const std::string here = dir_.string();
  struct Case {
    std::string environment;
    std::string reason;  // empty: the run starts
  };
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
  fs::directory_iterator probe(path("locked"), denied);
  if (denied)
    cases.push_back({"MARLIN_DRIVE_H=locked",
                     "MARLIN_DRIVE_H maps H: to " + here + "/locked, which cannot be read (Permission denied)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    RunResult r = run("MARLIN", "", "", c.environment);
    EXPECT_EQ(r.exit_code, c.reason.empty() ? 0 : 1);
    EXPECT_EQ(r.errors, c.reason.empty() ? "" : "marlin: " + c.reason + "\n");
  }
  fs::permissions(path("locked"), fs::perms::owner_all);
}

}  // namespace
}  // namespace marlin::e2e
