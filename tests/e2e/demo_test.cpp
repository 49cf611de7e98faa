// The demo application as built: its parts run from a small driver block, and
// the whole bound program run through its menu.
#include <fstream>

#include "tests/e2e/e2e_harness.h"

namespace marlin::e2e {
namespace {

class Demo : public EndToEnd {
 protected:
  fs::path demo_dir() const { return fs::path(build_) / "apps" / "demo"; }
  std::string demo_source(const std::string& file) const {
    return (fs::path(source_) / "apps" / "demo" / file).string();
  }

  // Assembles a driver block in front of every demo source, so that the
  // driver is the main block and the demo's blocks are reached by name.
  void assemble_with_driver(const std::string& driver) {
    write("DRIVER.asm", driver);
    std::string cmd = "'" + program("marlin-asm") + "' -o MARLIN DRIVER.asm";
    for (const char* f : {"main.asm", "screen.asm", "ask.asm", "report.asm", "procedures.asm", "listing.asm",
                          "view.asm"})
      cmd += " '" + demo_source(f) + "'";
    ASSERT_EQ(shell(cmd), 0) << read("err.txt");
    add_message_file();
    link_runtime();
  }
};

TEST_F(Demo, ComputedValuesShowInTheirDisplayForms) {
  assemble_with_driver(R"(
.section "DRIVER.APP"
.block "DRIVER"
        CONST values
        CONST values
        RUN 0x80
        EOS
        RET
values: .text "VALUES"
.end
)");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"7 / 2", "3.5"},
      {"999999999 + 999999999", "-0-"},
      {"$99.99 + $0.01", "$100.00"},
      {"02/28/88 + 1", "02/29/88"},
      {"23:59:30 + 45 seconds", "0:00:15"},
      {"SQRT(2)", "1.4142135623731"},
      {"\"marlin\" & \"demo\"", "marlin demo"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string line = r.line(3 + int(i));  // rows are counted from 1
    EXPECT_EQ(line.substr(9, expected[i].first.size()), expected[i].first) << line;
    EXPECT_NE(line.find(expected[i].second, 30), std::string::npos) << line;
  }
}

TEST_F(Demo, BoundProgramRunsItsMenuAndEndsOnEsc) {
  for (const char* f : {"DEMO", "DEMO.MSG", "DEMO1.kdf", "DEMO2.kdf", "DEMO3.kdf"})
    fs::copy_file(demo_dir() / f, path(f), fs::copy_options::overwrite_existing);
  // Past the opening screen, the procedures, the computed values, then Esc.
  RunResult r = run("DEMO", "", "x2x4x[ESC]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_NE(r.screen.find("The demo application"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Your choice:"), std::string::npos) << r.screen;
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

}  // namespace
}  // namespace marlin::e2e
