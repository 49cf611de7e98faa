/*
 * Runs short byte programs through the interpreter and checks what the screen opcodes do to the
 * console. Each test starts from the state reset() leaves, so a changed row, cursor or pending
 * error can only come from the program. The keyboard and display are stand-alone fakes whose keys
 * and bell count the tests read directly.
 */
#include "console/screen_opcodes.h"

#include "console/headless.h"
#include "tests/console/console_fixture.h"
#include "tests/core/interpreter_fixture.h"

namespace marlin::testing {
namespace {

class ScreenOpcodesTest : public InterpreterTest {
 protected:
  // Members are built in the order they are declared, so console_ must stay below the devices it
  // is built from, and services_ below console_.
  ScreenOpcodesTest()
      : paths_(platform::DriveMap(), "/"), files_(paths_),
        console_(ConsoleDevices{mem, display_, keys_, printer_, files_, clock}), services_{console_, values} {
    install_console_opcodes(table, services_);
    reset();
  }

  // Every row says which row it is; the cursor at (7, 3); no error pending.
  void reset() {
    for (int r = 0; r < 25; ++r) {
      console_.set_cursor(r, 0);
      console_.put_text("row" + std::to_string(r));
    }
    console_.set_cursor(7, 3);
    cf.set_pending_error(0);
  }

  // Runs `bytes` followed by a return.
  void run(const std::vector<int>& bytes) {
    CodeWriter w = code();
    // Each int becomes one code byte, so opcodes, their operands and form numbers are all written
    // alike in the lists.
    for (int v : bytes) w.byte(uint8_t(v));
    w.b({op::kReturn});
    in.interpret(w.start());
  }

  // Trailing blanks are dropped, so a cleared row gives an empty string, which is what
  // blank_rows() looks for.
  std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(console_.cell_character(r, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<int> blank_rows() {
    std::vector<int> out;
    for (int r = 0; r < 25; ++r)
      if (row(r).empty()) out.push_back(r);
    return out;
  }

  platform::DosPaths paths_;
  platform::DosFiles files_;
  HeadlessDisplay display_;
  FakeKeyboard keys_;
  platform::MemoryPrinter printer_;
  Console console_;
  ConsoleOpcodeServices services_;
};

TEST_F(ScreenOpcodesTest, ClearFormsBlankTheirRows) {
  struct Case {
    std::vector<int> code;
    std::vector<int> blank;
    bool cursor_home;
  };
  // Rows in the code count from 1, rows in the result from 0: form 1 with 23 clears 22 to 24, form
  // 2 with 3 and 5 clears 2 to 4. Form 9 clears everything like form 0 but leaves the cursor.
  const std::vector<Case> cases = {
      {{210, 0}, [] { std::vector<int> v; for (int r = 0; r < 25; ++r) v.push_back(r); return v; }(), true},
      {{op::kInteger, 23, 210, 1}, {22, 23, 24}, false},
      {{op::kInteger, 3, op::kInteger, 5, 210, 2}, {2, 3, 4}, false},
      {{op::kInteger, 25, op::kInteger, 25, 210, 2}, {24}, false},
      {{210, 9}, [] { std::vector<int> v; for (int r = 0; r < 25; ++r) v.push_back(r); return v; }(), false},
  };
  for (const Case& c : cases) {
    reset();
    run(c.code);
    EXPECT_EQ(blank_rows(), c.blank);
    EXPECT_EQ(console_.state().cursor_row, c.cursor_home ? 0 : 7);
    EXPECT_EQ(console_.state().cursor_column, c.cursor_home ? 0 : 3);
    EXPECT_EQ(cf.pending_error(), 0);
    EXPECT_EQ(in.stack_depth(), 0u) << "the command empties its stack";
  }
}

TEST_F(ScreenOpcodesTest, RowOutsideTheScreenSetsErrorAndClearsNothing) {
  // In the pair 2, 26 the first row is valid, so both must be checked before any row is cleared.
  for (auto code : {std::initializer_list<int>{op::kInteger, 0, 210, 1}, {op::kInteger, 26, 210, 1},
                    {op::kInteger, 2, op::kInteger, 26, 210, 2}, {op::kInteger, 0, op::kInteger, 3, 210, 2}}) {
    reset();
    run(code);
    EXPECT_EQ(cf.pending_error(), kRowOutsideScreen);
    EXPECT_TRUE(blank_rows().empty());
  }
}

TEST_F(ScreenOpcodesTest, BellAndWaitForAKey) {
  // 0x011B is Esc as the BIOS reports it, scan code 1 over character 0x1B.
  keys_.keys = {'x', 0x011B};
  run({150, 180, 180});
  EXPECT_EQ(display_.bells, 1);
  EXPECT_TRUE(keys_.keys.empty()) << "both keys were read and discarded";
}

}  // namespace
}  // namespace marlin::testing
