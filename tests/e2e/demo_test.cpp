// The demo application as built: its parts run from a small driver block, and
// the whole bound program run through its menu.
#include <fstream>

#include "tests/e2e/e2e_harness.h"

namespace marlin::e2e {
namespace {

class Demo : public EndToEnd {
 protected:
  fs::path demo_dir() const { return fs::path(build_) / "apps" / "demo"; }
  void copy_bound_demo() const {
    for (const char* f : {"DEMO", "DEMO.MSG", "DEMO1.kdf", "DEMO2.kdf", "DEMO3.kdf"})
      fs::copy_file(demo_dir() / f, path(f), fs::copy_options::overwrite_existing);
  }
  std::string demo_source(const std::string& file) const {
    return (fs::path(source_) / "apps" / "demo" / file).string();
  }

  // Assembles a driver block in front of every demo source, so that the
  // driver is the main block and the demo's blocks are reached by name.
  void assemble_with_driver(const std::string& driver) {
    write("DRIVER.asm", driver);
    std::string cmd = "'" + program("marlin-asm") + "' -o MARLIN DRIVER.asm";
    for (const char* f : {"main.asm", "screen.asm", "ask.asm", "report.asm", "procedures.asm", "listing.asm",
                          "options.asm",
                          "pick.asm", "statistics.asm", "database.asm",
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

TEST_F(Demo, ListingReadsTheOpenFailureThroughTheErrorVariable) {
  // No demo database here: the open fails with ErrorCode 7, which ERRCODE
  // reads, so nothing is listed (and no "no database" errors follow).
  assemble_with_driver(R"(
.section "DRIVER.APP"
.block "DRIVER"
        CONST options
        CONST options
        RUN 0x80
        EOS
        CONST listing
        CONST listing
        RUN 0x80
        EOS
        RET
options: .text "OPTIONS"
listing: .text "LISTING"
.end
)");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_NE(r.screen.find("The demo database DEMO cannot be opened."), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("No database is open"), std::string::npos) << r.screen;
}

TEST_F(Demo, StatisticsScreenShowsThePricesAndTheStoredAverage) {
  for (const char* f : {"DEMO1.kdf", "DEMO2.kdf", "DEMO3.kdf"})
    fs::copy_file(demo_dir() / f, path(f), fs::copy_options::overwrite_existing);
  assemble_with_driver(R"(
.section "DRIVER.APP"
.block "DRIVER"
        CONST stats
        CONST stats
        RUN 0x80
        EOS
        RET
stats:   .text "STATS"
.end
)");
  RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const std::vector<std::string> lines = {
      "Statistics of the demo database: the prices of the products",
      "",
      "PRICE    Count =             5",
      "         Rows =              5",
      "         Minimum =                       $1.10",
      "         Maximum =                      $24.00",
      "         Sum =                          $50.29",
      "         Average =                      $10.06",
      "         Std Dev =                       $8.10",  // population: 8.0974
      "         Variance =                     $65.57",
      "",
      "Average quantity of the orders of more than 5 (AVGQTY):",
      "68",  // (10 + 50 + 200 + 12) / 4
      "         Rows =              6",
      "",
      "Big orders (BIGORDER) of the customers in Springfield:",
      "QTY      Sum =              72",  // 10 + 50 + 12: the view's join, then the condition
  };
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(r.line(int(i)), lines[i]) << r.screen;
}

TEST_F(Demo, CleanupErasesTheReportFileOnceItIsWritten) {
  assemble_with_driver(R"(
.section "DRIVER.APP"
.block "DRIVER"
        CONST cleanup           ; nothing written yet: nothing to erase
        CONST stats
        RUN 0x80
        EOS
        CONST report
        RUN 0x00
        EOS
        CONST cleanup
        CONST stats
        RUN 0x80
        EOS
        RET
stats:   .text "STATS"
cleanup: .text "CLEANUP"
report:  .text "REPORT"
.end
)");
  RunResult r = run("MARLIN", "", "xx");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_FALSE(fs::exists(path("REPORT.TXT")));
  EXPECT_NE(r.screen.find("Deleting file C:"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("REPORT.TXT"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("No file was found"), std::string::npos) << r.screen;
}

TEST_F(Demo, BoundProgramRunsItsMenuAndEndsOnEsc) {
  copy_bound_demo();
  // Past the opening screen, the procedures (typed 2), the computed values
  // (moved to with the cursor keys), then Esc.
  RunResult r = run("DEMO", "", "x2[Enter]x[Down][Down][Down][Enter]x[ESC]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_NE(r.screen.find("The demo application"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("(4)  A row of computed values"), std::string::npos) << r.screen;
  EXPECT_TRUE(r.errors.empty()) << r.errors;

  // The menu's last item ends the demo as Esc does.
  r = run("DEMO", "", "x[End][Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST_F(Demo, BoundProgramWritesTheReportOnlyWhenTheAnswerIsYes) {
  copy_bound_demo();
  // Item 1's questions; the report file, once written, is erased (and named)
  // when the demo ends, so its name on the last screen tells that it was.
  const std::string questions = "x1[Enter]Sales[Enter]2[Enter]02/03/88[Enter]";
  for (const auto& [answer, written] : {std::pair{"n", false}, {"N", false}, {"[ESC]", false}, {"Y", true}}) {
    // After "y" the notes are paged: Esc stops them.
    RunResult r = run("DEMO", "", questions + answer + (written ? "[ESC]" : "") + "x[ESC]");
    ASSERT_EQ(r.exit_code, 0) << answer << r.errors;
    EXPECT_TRUE(r.errors.empty()) << answer << r.errors;
    EXPECT_EQ(r.screen.find("Deleting file") != std::string::npos, written) << answer << "\n" << r.screen;
    EXPECT_FALSE(fs::exists(path("REPORT.TXT"))) << answer;
  }
}

TEST_F(Demo, PicksATableAndAColumnFromLists) {
  assemble_with_driver(R"(
.section "DRIVER.APP"
.block "DRIVER"
        CONST pick
        CONST pick
        RUN 0x80
        EOS
        RET
pick:   .text "PICK"
.end
)");
  for (const char* f : {"DEMO1.kdf", "DEMO2.kdf", "DEMO3.kdf"})
    fs::copy_file(demo_dir() / f, path(f), fs::copy_options::overwrite_existing);
  // PRODUCT from the tables, then DESCR from its columns.
  RunResult r = run("MARLIN", "", "p[Enter]d[Enter]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_NE(r.screen.find("Choose a table"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("CUSTOMER  PRODUCT   ORDERS"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Choose a column"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("PRODNO  DESCR   PRICE   WEIGHT"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Box of nails"), std::string::npos) << "the DESCR column listed\n" << r.screen;
  EXPECT_EQ(r.screen.find("COMPCOLS"), std::string::npos) << r.screen;

  // The whole program reaches it as item 5 of its menu.
  copy_bound_demo();
  r = run("DEMO", "", "x5[Enter]p[Enter]d[Enter]x[ESC]");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

}  // namespace
}  // namespace marlin::e2e
