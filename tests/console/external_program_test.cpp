#include "console/external_program.h"

#include "console/variable_expansion.h"
#include "tests/console/output_fixture.h"

namespace marlin::testing {
namespace {

class ExternalProgramTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    start();
  }
  std::string line_of(std::initializer_list<FarPtr> entries) {
    std::vector<uint32_t> packed;
    for (FarPtr e : entries) packed.push_back(e.packed());
    return assemble_command_line(*values_, packed);
  }
};

TEST_F(ExternalProgramTest, CommandLineAssembly) {
  vars_->assign_text("L", "A B C");
  // The variable expands to a list of three values, so this single operand adds three words to the
  // line, each with its own blank.
  FarPtr list = expand_variable(*values_, *vars_, "L", 0);
  struct Case {
    const char* what;
    std::string line;
    std::string expected;
  };
  // Each operand is followed by one blank, the last one included, which is why the expected lines
  // end in a blank.
  const Case cases[] = {
      {"texts with their blanks", line_of({text("DIR"), text("/W")}), "DIR /W "},
      {"integer in its display form", line_of({text("X"), integer(5)}), "X 5 "},
      {"null gives the null text", line_of({values_->null_value(kInteger)}), "-0- "},
      {"no operands", line_of({}), ""},
      {"a list of three", line_of({text("COPY"), list}), "COPY A B C "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

TEST_F(ExternalProgramTest, LineIsCutAt127) {
  std::string line = line_of({text(std::string(200, 'a')), text("more")});
  EXPECT_EQ(line, std::string(127, 'a')) << "cut, no blank, further operands ignored";
  line = line_of({text(std::string(126, 'b')), text("c")});
  EXPECT_EQ(line, std::string(126, 'b') + " ") << "the blank fills the 127th place";
  // 125 characters and the blank make 126, so only the "c" of "cd" still fits.
  line = line_of({text(std::string(125, 'b')), text("cd")});
  EXPECT_EQ(line, std::string(125, 'b') + " c");
}

TEST_F(ExternalProgramTest, RunHandsTheTerminalOverAndReleasesTemporaries) {
  std::vector<std::string> events;
  ExternalProgramServices services{con(), *values_, *control_, [&] { events.push_back("hand over"); },
                                   [&] { events.push_back("take back"); },
                                   [&](const std::string& line) { events.push_back("run " + line); }};
  con().set_cursor(4, 7);
  push({text("ECHO"), text("hi")});
  run_program(*in_, services, 2);
  EXPECT_EQ(values_->arena().count(), 0) << "the statement's temporaries are released";
  done();
  EXPECT_EQ(events, (std::vector<std::string>{"hand over", "run ECHO hi ", "take back"}));
  EXPECT_EQ(con().state().cursor_row, 4);
  EXPECT_EQ(con().state().cursor_column, 7);
}

}  // namespace
}  // namespace marlin::testing
