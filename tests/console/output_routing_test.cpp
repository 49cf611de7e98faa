/*
 * Routes output to screen, printer and file and compares the three switches in the console state
 * with what the target words ask for. start() builds the commands for each test, route() takes one
 * or two targets, and host_file() reads back what reached the disk. File contents are compared
 * after the file is closed, either by close_output_file() or by routing elsewhere.
 */
#include "console/output_routing.h"

#include <filesystem>

#include "console/paging.h"
#include "tests/console/output_fixture.h"

namespace marlin::testing {
namespace {

class RoutingTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    start();
  }
  struct Switches {
    int screen, printer, file;
    bool operator==(const Switches&) const = default;
  };
  Switches switches() const {
    const ConsoleState& st = console_->state();
    return {st.to_screen ? 1 : 0, st.to_printer ? 1 : 0, st.to_file ? 1 : 0};
  }
  bool host_exists(const std::string& name) { return std::filesystem::exists(root_ + "/" + name); }
};

TEST_F(RoutingTest, TargetKeywordsAndFileNames) {
  struct Case {
    const char* first;
    const char* second;  // nullptr: one target
    Switches expected;
  };
  // The cases run on one console, so each route must also switch off what the case before it left
  // on. A keyword counts from three letters up to its full length: SC is too short and SCREENS too
  // long, so both name files.
  const Case cases[] = {
      {"SCREEN", nullptr, {1, 0, 0}},
      {"scr", nullptr, {1, 0, 0}},
      {"TERM", nullptr, {1, 0, 0}},
      {"PRINTER", nullptr, {0, 1, 0}},
      {"pri", "scr", {1, 1, 0}},
      {"BOTH", nullptr, {1, 1, 0}},
      {"nul", nullptr, {0, 0, 0}},
      {"NUL     ", nullptr, {0, 0, 0}},
      {"SC", nullptr, {0, 0, 1}},
      {"SCREENS", nullptr, {0, 0, 1}},
      {"OUT.TXT", "PRINTER", {0, 1, 1}},
      {"PRINTER", "NUL", {0, 1, 0}},
  };
  for (const Case& c : cases) {
    out_->routing().route(c.first, c.second ? std::optional<std::string_view>(c.second) : std::nullopt);
    EXPECT_EQ(switches(), c.expected) << c.first << " " << (c.second ? c.second : "");
    EXPECT_EQ(pending(), 0) << c.first;
  }
  EXPECT_TRUE(host_exists("SC")) << "file names are taken in upper case";
  EXPECT_EQ(classify_output_target("SC"), OutputTarget::kFile);
  EXPECT_EQ(classify_output_target("BOT"), OutputTarget::kBoth);
}

TEST_F(RoutingTest, OnlyOneFileOfTwoNames) {
  out_->routing().route("first.txt", "second.txt");
  EXPECT_EQ(switches(), (Switches{0, 0, 1}));
  EXPECT_TRUE(host_exists("FIRST.TXT"));
  EXPECT_FALSE(host_exists("SECOND.TXT"));
}

TEST_F(RoutingTest, StackOrderPutsTheFirstTargetOnTop) {
  push({text("REPORT.TXT"), text("PRINTER")});  // second pushed first
  out_->route_output(*in_, 1);
  done();
  EXPECT_EQ(switches(), (Switches{0, 1, 1}));
  EXPECT_TRUE(host_exists("REPORT.TXT"));
}

TEST_F(RoutingTest, FileThatCannotBeMadeFallsBack) {
  out_->routing().route("D:\\NODIR\\OUT.TXT", std::nullopt);
  EXPECT_EQ(pending(), kErrorOutputFileNotMade);
  EXPECT_EQ(messages_->message_parameter(1), "D:\\NODIR\\OUT.TXT");
  EXPECT_EQ(switches(), (Switches{1, 0, 0})) << "back to the screen";

  // The error is cleared first, as the one from the first half would satisfy the next check by
  // itself.
  control_->set_pending_error(0);
  out_->routing().route("PRINTER", "D:\\NODIR\\OUT.TXT");
  EXPECT_EQ(pending(), kErrorOutputFileNotMade);
  EXPECT_EQ(switches(), (Switches{0, 1, 0})) << "the printer alone stays";
}

TEST_F(RoutingTest, OutputFileLinesPagesAndClose) {
  switches_.page_length = 2;
  con().put_text("before");  // the screen only
  out_->routing().route("REPORT.TXT", std::nullopt);
  Paging& paging = out_->paging();
  paging.start_listing();
  // Three lines pass the page length of 2, so a page fills up inside the listing.
  for (const char* line : {"one", "two", "three"}) paging.page_line(line);
  new_page(con());
  paging.page_line("four");
  out_->routing().route("nul", std::nullopt);  // closes the file
  // The literal \ffour is a form feed followed by the word four. The 0x1A at the end is written
  // when the file is closed.
  const std::string written = "one\r\ntwo\r\nthree\r\n\ffour\r\n\x1a";
  EXPECT_EQ(host_file("REPORT.TXT"), written) << "full pages in the file get no form feed; a new page does";
  EXPECT_EQ(switches(), (Switches{0, 0, 0}));
  con().put_text("hidden");
  EXPECT_EQ(host_file("REPORT.TXT"), written) << "nothing more reaches the closed file";
  EXPECT_EQ(row_text(0), "before");
}

TEST_F(RoutingTest, ReopeningCutsTheOldFileAndLongOutputSurvivesTheBuffer) {
  out_->routing().route("LONG.TXT", std::nullopt);
  std::string line(300, 'x');
  con().put_text(line);
  con().new_line();
  out_->close_output_file();
  // The first run leaves 303 bytes: 300 letters, CR LF and the end mark. The second leaves six, so
  // none of the old text stays behind the new.
  EXPECT_EQ(host_file("LONG.TXT"), line + "\r\n\x1a");
  out_->routing().route("LONG.TXT", std::nullopt);
  con().put_text("short");
  out_->close_output_file();
  EXPECT_EQ(host_file("LONG.TXT"), "short\x1a");
  EXPECT_EQ(con().state().to_file, 0);
}

}  // namespace
}  // namespace marlin::testing
