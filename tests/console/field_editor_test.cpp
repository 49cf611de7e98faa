#include "console/field_editor.h"

#include <vector>

#include "console/key_names.h"
#include "tests/console/console_fixture.h"

namespace marlin::testing {
namespace {

using namespace keys;

constexpr KeyCode kAltX = 0x2D00;  // a key with no character
constexpr KeyCode kCtrlF1 = 0x5E00;

std::vector<KeyCode> typed(std::string_view text) {
  std::vector<KeyCode> out;
  // The cast keeps a character above 127 from turning into a negative value where char is signed.
  for (char c : text) out.push_back(key_code_of_character(uint8_t(c)));
  return out;
}

// The left list is taken by value and extended, so a chain of typed text and keys reads in typing
// order and leaves its operands unchanged.
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FieldEditorTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The base setup has already made a console on an empty script; this replaces it with one that
    // reads fake_.
    use_fake_keyboard();
  }

  struct Result {
    std::string text;
    int bells = 0;
  };

  // The defaults describe a text field at row 3, column 0, with no prompt and no width of its own.
  Result edit(std::vector<KeyCode> keys, std::string_view prompt = "", int row = 3, int column = 0,
              int width = kFieldNoWidth, TypeCode type = kText) {
    fake_.keys = std::move(keys);
    // The display's bell count runs on through the whole test, so one edit's bells are the
    // difference between two readings.
    int bells_before = display_.bells;
    // The buffer starts full of 'x', so a returned length that runs past the stored characters
    // shows up as stray letters in the text.
    std::vector<uint8_t> buffer(kFieldBufferMinimum, 'x');
    size_t n = field_edit(con(), settings_, buffer, prompt, row, column, width, type);
    return Result{std::string(buffer.begin(), buffer.begin() + n), display_.bells - bells_before};
  }

  Settings settings_;
};

TEST_F(FieldEditorTest, KeyActions) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    std::string text;
    std::string screen;  // row 3 afterwards, the prompt "> " included
    int bells;
  };
  const std::vector<Case> cases = {
      {"typing and Enter", typed("abc") + std::vector<KeyCode>{kEnter}, "abc", "> abc", 0},
      {"Enter cuts at the cursor and erases what stood right of it",
       typed("abcdef") + std::vector<KeyCode>{kLeft, kLeft, kEnter}, "abcd", "> abcd", 0},
      {"Backspace blanks the cell, Right brings the character back",
       typed("abc") + std::vector<KeyCode>{kBackspace, kBackspace, kRight, kEnter}, "ab", "> ab", 0},
      {"typing after Left overwrites", typed("abc") + std::vector<KeyCode>{kLeft, kLeft} + typed("X") +
                                           std::vector<KeyCode>{kRight, kEnter},
       "aXc", "> aXc", 0},
      {"Del closes the gap and blanks the old last cell",
       typed("abcd") + std::vector<KeyCode>{kLeft, kLeft, kDel, kRight, kEnter}, "abd", "> abd", 0},
      {"Del at the end of the text does nothing", typed("ab") + std::vector<KeyCode>{kDel, kEnter}, "ab", "> ab",
       0},
      {"Ins opens a blank under the cursor",
       typed("abc") + std::vector<KeyCode>{kLeft, kLeft, kIns, kRight, kRight, kRight, kEnter}, "a bc", "> a bc",
       0},
      {"Esc gives nothing and leaves the typing on the screen", typed("xyz") + std::vector<KeyCode>{kEsc}, "",
       "> xyz", 0},
      {"Backspace and Left at the start do nothing", std::vector<KeyCode>{kBackspace, kLeft} + typed("a") +
                                                         std::vector<KeyCode>{kEnter},
       "a", "> a", 0},
      {"Right beyond the text does nothing", typed("a") + std::vector<KeyCode>{kRight, kRight, kEnter}, "a", "> a",
       0},
      {"non-input keys ring and change nothing",
       typed("a") + std::vector<KeyCode>{kTab, kShiftTab, kHome, kUp, kPgDn, kCtrlLeft, f(1), 0x5D00} + typed("b") +
           std::vector<KeyCode>{kEnter},
       "ab", "> ab", 8},
      {"keys without a character ring instead of storing a NUL",
       typed("a") + std::vector<KeyCode>{kAltX, kCtrlF1} + typed("b") + std::vector<KeyCode>{kEnter}, "ab", "> ab", 2},
      {"a blank is a character", typed("a") + std::vector<KeyCode>{kSpace} + typed("b") + std::vector<KeyCode>{kEnter},
       "a b", "> a b", 0},
  };
  for (const Case& c : cases) {
    con().clear_screen();
    Result r = edit(c.keys, "> ");
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(r.bells, c.bells) << c.what;
    EXPECT_EQ(row_text(3), c.screen) << c.what;
    EXPECT_EQ(con().state().cursor_row, 4) << c.what << ": the cursor ends below the field";
    EXPECT_EQ(con().state().cursor_column, 0) << c.what;
  }
}

TEST_F(FieldEditorTest, LimitAndInsertAtTheLimit) {
  // Width 5, the field at column 10.
  const std::string prompt = "Quantity: ";
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    std::string text;
    int bells;
  };
  const std::vector<Case> cases = {
      {"the sixth character rings", typed("abcdef") + std::vector<KeyCode>{kEnter}, "abcde", 1},
      {"Ins at the limit rings and changes nothing", typed("abcde") + std::vector<KeyCode>{kIns, kEnter}, "abcde", 1},
      {"Ins inside a full field drops the last character",
       typed("abcde") + std::vector<KeyCode>{kLeft, kLeft, kLeft, kIns, kRight, kRight, kRight, kEnter}, "ab cd", 0},
      {"after Ins the field can be typed full again",
       typed("abcde") + std::vector<KeyCode>{kLeft, kLeft, kLeft, kIns} + typed("XYZ") + std::vector<KeyCode>{kEnter},
       "abXYZ", 0},
  };
  for (const Case& c : cases) {
    con().clear_screen();
    Result r = edit(c.keys, prompt, 5, 0, 5);
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(r.bells, c.bells) << c.what;
    EXPECT_EQ(row_text(5), prompt + c.text) << c.what;
  }
}

TEST_F(FieldEditorTest, FieldStartsWhereThePromptEnds) {
  // A prompt that fills row 2 to column 79 puts the field on row 3, column 0.
  Result r = edit(typed("hi") + std::vector<KeyCode>{kEnter}, std::string(80, '.'), 2, 0);
  EXPECT_EQ(r.text, "hi");
  EXPECT_EQ(row_text(3), "hi");
  EXPECT_EQ(con().state().cursor_row, 4);

  // A prompt ending at column 70 leaves 9 characters without a width; a
  // larger width does not lift that.
  for (int width : {kFieldNoWidth, 40}) {
    con().clear_screen();
    r = edit(typed("123456789ABC") + std::vector<KeyCode>{kEnter}, std::string(70, '.'), 6, 0, width);
    EXPECT_EQ(r.text, "123456789") << width;
    EXPECT_EQ(r.bells, 3) << width;
  }

  // Off-screen positions start at the logical cursor.
  for (auto [row, column] : {std::pair{-1, 0}, {25, 0}, {3, 80}, {3, -2}}) {
    con().set_cursor(8, 12);
    r = edit(typed("z") + std::vector<KeyCode>{kEnter}, "P:", row, column);
    EXPECT_EQ(row_text(8), std::string(12, ' ') + "P:z") << row << "," << column;
  }
}

TEST_F(FieldEditorTest, BellSettingSilencesRefusedKeys) {
  settings_.bell = false;
  // Tab, the key without a character and the "c" beyond width 2 would each ring. They are still
  // refused here, only silently.
  Result r = edit(std::vector<KeyCode>{kTab, kAltX} + typed("abc") + std::vector<KeyCode>{kEnter}, "", 3, 0, 2);
  EXPECT_EQ(r.text, "ab");
  EXPECT_EQ(r.bells, 0);
}

TEST_F(FieldEditorTest, SingleKeystrokeNames) {
  struct Case {
    std::vector<KeyCode> keys;
    TypeCode type;
    std::string text;
    int bells;
  };
  const std::vector<Case> cases = {
      {{f(3)}, kText, "[F3]", 0},
      {{0x7100}, kText, "[Alt][F10]", 0},
      {{0x5500}, kNote, "[Shift][F2]", 0},
      {{kCtrlLeft}, kNoType, "[Ctrl][Left]", 0},
      {{kHome}, kText, "[Home]", 0},  // Alt-Home reads as Home
      {{kEsc}, kText, "[ESC]", 0},
      {{kEnter}, kText, "[Enter]", 0},
      {{kCtrlEnter}, kText, "[Ctrl][Enter]", 0},
      {{kCtrlBackspace}, kText, "[Ctrl][Bksp]", 0},
      {{'x'}, kText, "x", 0},
      {{kTab, 'x'}, kText, "x", 1},     // not named: rings and waits
      {{kAltX, 'y'}, kText, "y", 1},    // no character: rings and waits
      {{kEsc}, kInteger, "", 0},        // other types get no names
      {{'7'}, kInteger, "7", 0},
      {{f(3), kEnter}, kInteger, "", 1},
  };
  for (const Case& c : cases) {
    con().clear_screen();
    Result r = edit(c.keys, "Key: ", 3, 0, kFieldSingleKey, c.type);
    EXPECT_EQ(r.text, c.text) << key_name(c.keys[0]) << " type " << c.type;
    EXPECT_EQ(r.bells, c.bells) << r.text;
    EXPECT_EQ(row_text(3), "Key:") << "the key is not echoed";
    EXPECT_EQ(con().state().cursor_row, 4);
  }
}

TEST_F(FieldEditorTest, ReadLineStaysOffThePrinterAndFile) {
  con().state().to_printer = 1;
  fake_.keys = typed("B:\\APP.OVL") + std::vector<KeyCode>{kEnter};
  con().set_cursor(10, 30);
  EXPECT_EQ(read_field_line(con(), settings_, "Enter new file spec:"), "B:\\APP.OVL");
  EXPECT_EQ(row_text(10), "Enter new file spec:B:\\APP.OVL");
  EXPECT_TRUE(printer_.bytes.empty());
  EXPECT_EQ(con().state().to_printer, 1) << "the switches come back";

  fake_.keys = typed("gone") + std::vector<KeyCode>{kEsc};
  EXPECT_EQ(read_field_line(con(), settings_, "Enter new file spec:"), "");
}

}  // namespace
}  // namespace marlin::testing
