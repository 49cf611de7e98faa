#include "console/input_command.h"

#include <map>
#include <vector>

#include "base/little_endian.h"
#include "console/key_names.h"
#include "tests/console/console_fixture.h"
#include "tests/core/interpreter_fixture.h"
#include "values/conversion.h"

namespace marlin::testing {
namespace {

using namespace keys;

// The cast to uint8_t keeps a character above 127 from becoming negative before it is turned into
// a key code. Pass enter as false for keys that must not end the entry.
std::vector<uint16_t> typed(std::string_view text, bool enter = true) {
  std::vector<uint16_t> out;
  for (char c : text) out.push_back(key_code_of_character(uint8_t(c)));
  if (enter) out.push_back(kEnter);
  return out;
}

class InputCommandTest : public InterpreterTest {
 protected:
  static constexpr uint16_t kDataStart = 0x4000;

  // Members are initialized in the order they are declared, and console_, variables_ and services_
  // are built from members declared before them, so keep that order. The store is allocated before
  // a test assigns its first variable.
  InputCommandTest()
      : paths_(platform::DriveMap(), "/"), files_(paths_),
        console_(ConsoleDevices{mem, display_, keys_, printer_, files_, clock}),
        variables_(mem, values, cf, clock), services_{console_, values, variables_, cf} {
    EXPECT_TRUE(variables_.allocate({}));
    install_input_command(table, services_);
  }

  // Constants in the code segment, pushed by opcode 101.
  FarPtr constant(TypeCode t, std::span<const uint8_t> payload) {
    // The type word comes first and the returned pointer is to the payload behind it. The next
    // constant starts at an even offset: "abc" has a payload of 5 bytes, so with its type word at
    // 0x4000 the payload fills 0x4002 to 0x4006 and data_ moves on to 0x4008.
    FarPtr at{kCodeSeg, data_};
    mem.write16(at, t);
    for (size_t i = 0; i < payload.size(); ++i) mem.write8(FarPtr{kCodeSeg, uint16_t(data_ + 2 + i)}, payload[i]);
    data_ = uint16_t(data_ + 2 + payload.size() + (payload.size() & 1));
    return FarPtr{kCodeSeg, uint16_t(at.off + 2)};
  }
  // A text payload is a length word followed by the characters, with no terminator.
  FarPtr text(std::string_view s) {
    std::vector<uint8_t> p(2 + s.size());
    put_le16(p.data(), uint16_t(s.size()));
    std::copy(s.begin(), s.end(), p.begin() + 2);
    return constant(kText, p);
  }
  FarPtr integer(int32_t v) {
    uint8_t p[4];
    put_le32(p, uint32_t(v));
    return constant(kInteger, p);
  }
  // A list entry of the given Values.
  FarPtr list(std::initializer_list<FarPtr> items) {
    // The payload is a count word, then one packed far pointer of 4 bytes for each item. The items
    // are constants of their own and must exist before the list that points to them.
    std::vector<uint8_t> p(2 + 4 * items.size());
    put_le16(p.data(), uint16_t(items.size()));
    size_t k = 0;
    for (FarPtr r : items) put_le32(p.data() + 2 + 4 * k++, r.packed());
    return constant(kListMark, p);
  }

  // Pushes the operands in order, runs opcode 135 with the flag byte.
  void run(std::initializer_list<FarPtr> operands, uint8_t flags, std::vector<uint16_t> keys) {
    // Replaces the whole key queue, so keys left unread by an earlier run cannot leak into this
    // one.
    keys_.keys = std::move(keys);
    CodeWriter w = code();
    for (FarPtr r : operands) w.op(op::kSegmentConstant, r.off);
    w.b({135, flags, op::kReturn});
    in.interpret(w.start());
    EXPECT_EQ(in.stack_depth(), 0u) << "the command empties its stack";
  }

  // A fresh store holding one variable of type t with a value that is not null.
  void make_variable(std::string_view name, TypeCode t) {
    static const std::map<TypeCode, std::string> kInitial = {
        {kInteger, "5"}, {kReal, "1.25"}, {kDouble, "7"}, {kCurrency, "3"},
        {kDate, "1/1/80"}, {kTime, "1:02:03"}, {kText, "old"}, {kNote, "old"},
    };
    // The old variable has to go first, so that its type cannot affect the new one. The value is
    // assigned as text and declare() then converts it to t, which is why each initial string must
    // be readable as its type. A type without an entry in the map makes at() throw.
    variables_.clear_variables();
    variables_.assign_text(name, kInitial.at(t));
    variables_.declare(name, t);
    ASSERT_EQ(type(name), t);
    ASSERT_FALSE(is_null(name));
  }

  std::string shown(std::string_view name) {
    FarPtr v = variables_.variable_value(name);
    return v.is_null() ? "<none>" : display_text(values, v);
  }
  TypeCode type(std::string_view name) {
    FarPtr v = variables_.variable_value(name);
    return v.is_null() ? kNoType : values.type_of(v);
  }
  bool is_null(std::string_view name) { return values.is_null(variables_.variable_value(name)); }

  // Rows and columns count from 0 here, while the command's position operands count from 1.
  // Trailing blanks are dropped and leading ones kept, so a test can check the starting column.
  std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(console_.cell_character(r, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  uint16_t data_ = kDataStart;
  platform::DosPaths paths_;
  platform::DosFiles files_;
  HeadlessDisplay display_;
  FakeKeyboard keys_;
  platform::MemoryPrinter printer_;
  Console console_;
  VariableStore variables_;
  InputCommandServices services_;
};

TEST_F(InputCommandTest, NewVariableTakesTheFirstTypeThatParses) {
  struct Case {
    std::string entry;
    TypeCode type;
    std::string shown;
  };
  // An entry that fits no narrower type ends up as TEXT: 2/30/88 looks like a date but is none.
  // The leading blank in the last case keeps the entry from matching the null text, so it is
  // stored as typed.
  const std::vector<Case> cases = {
      {"42", kInteger, "42"},
      {"1.5", kDouble, "1.5"},
      {"$12.50", kCurrency, "$12.50"},
      {"12/31/88", kDate, "12/31/88"},
      {"12:30", kTime, "12:30:00"},
      {"hello there", kText, "hello there"},
      {"2/30/88", kText, "2/30/88"},  // no such date
      {" -0-", kText, " -0-"},
  };
  for (const Case& c : cases) {
    variables_.clear_variables();
    run({text("NEW"), text("? ")}, 0x00, typed(c.entry));
    EXPECT_EQ(type("NEW"), c.type) << c.entry;
    EXPECT_EQ(shown("NEW"), c.shown) << c.entry;
    EXPECT_EQ(cf.pending_error(), 0) << c.entry;
  }
  // Nothing typed, Esc, and the null text (in any case) make a null TEXT.
  struct Empty {
    std::string null_text;
    std::vector<uint16_t> keys;
  };
  // Trailing blanks do not count in the comparison: "N/A " is matched by n/a, and a null text of
  // four blanks by a single blank.
  const std::vector<Empty> empties = {
      {"-0-", typed("")}, {"-0-", {kEsc}}, {"-0-", typed("-0-")}, {"N/A ", typed("n/a")}, {"    ", typed(" ")},
  };
  for (const Empty& e : empties) {
    variables_.clear_variables();
    values.settings().null_text = e.null_text;
    run({text("NEW"), text("? ")}, 0x00, e.keys);
    EXPECT_EQ(type("NEW"), kText) << e.null_text;
    EXPECT_TRUE(is_null("NEW")) << e.null_text;
  }
}

TEST_F(InputCommandTest, ExistingVariableKeepsItsType) {
  struct Case {
    const char* what;
    TypeCode type;
    std::string entry;
    std::string shown;  // afterwards; "OLD" marks the value it had
    int16_t error;
  };
  // A failed conversion leaves both value and type alone and only sets the error. Currency is cut
  // after two decimals, not rounded: $1,234.567 gives $1,234.56. One or two digits alone can be an
  // hour, so 9 gives 9:00:00, but 25 and 930 are refused.
  const std::vector<Case> cases = {
      {"integer", kInteger, "1,234", "1234", 0},
      {"not an integer", kInteger, "12x", "OLD", kErrorValueNotConverted},
      {"integer from a decimal", kInteger, "1.5", "OLD", kErrorValueNotConverted},
      {"real", kReal, "2.5", "2.5", 0},
      {"double", kDouble, "1e5", "100000.", 0},
      {"currency", kCurrency, "$1,234.567", "$1,234.56", 0},
      {"currency from a number the currency parser refuses", kCurrency, "1.5e3", "$1,500.00", 0},
      {"not a currency", kCurrency, "abc", "OLD", kErrorValueNotConverted},
      {"date", kDate, "2/29/88", "02/29/88", 0},
      {"impossible date", kDate, "31/31/88", "OLD", kErrorValueNotConverted},
      {"time", kTime, "12:30 PM", "12:30:00", 0},
      {"an hour alone", kTime, "9", " 9:00:00", 0},
      {"two digits with blanks", kTime, " 17 ", "17:00:00", 0},
      {"no hour 25", kTime, "25", "OLD", kErrorValueNotConverted},
      {"three digits are no hour", kTime, "930", "OLD", kErrorValueNotConverted},
      {"text", kText, "  padded", "  padded", 0},
      {"note", kNote, "a remark", "a remark", 0},
  };
  for (const Case& c : cases) {
    make_variable("V", c.type);
    // Taken after make_variable(), because the text behind "OLD" differs from type to type.
    const std::string before = shown("V");
    // A refused entry in the previous case leaves its error pending, which would otherwise be
    // taken for the result of this one.
    cf.set_pending_error(0);
    run({text("V"), text("Value: ")}, 0x00, typed(c.entry));
    EXPECT_EQ(type("V"), c.type) << c.what;
    EXPECT_EQ(shown("V"), c.shown == "OLD" ? before : c.shown) << c.what;
    EXPECT_EQ(cf.pending_error(), c.error) << c.what;
  }
}

// Unlike an entry that cannot be converted, Esc and the null text do replace the old value, and
// without an error.
TEST_F(InputCommandTest, EmptyEntryMakesTheVariableNullOfItsType) {
  for (TypeCode t : {kInteger, kDate, kCurrency, kText, kNote}) {
    for (auto keys : {std::vector<uint16_t>{kEsc}, typed("-0-")}) {
      make_variable("V", t);
      run({text("V"), text("")}, 0x00, keys);
      EXPECT_EQ(type("V"), t);
      EXPECT_TRUE(is_null("V")) << "type " << t;
    }
  }
}

// Flag 0x10 adds a width operand between name and prompt, and a width of 0 asks for one keystroke
// that needs no Enter. A key without a character is stored under its name in a text variable; a
// digit is converted for an integer variable, and Esc makes that one null.
TEST_F(InputCommandTest, SingleKeystrokeIntoVariables) {
  variables_.assign_text("K", "");
  run({text("K"), integer(0), text("Key: ")}, 0x10, {0x6A00});  // Alt-F3
  EXPECT_EQ(shown("K"), "[Alt][F3]");

  variables_.assign_integer("N", 1);
  run({text("N"), integer(0), text("Digit: ")}, 0x10, {'7'});
  EXPECT_EQ(shown("N"), "7");
  run({text("N"), integer(0), text("Digit: ")}, 0x10, {kEsc});
  EXPECT_TRUE(is_null("N"));
  EXPECT_EQ(type("N"), kInteger);
}

TEST_F(InputCommandTest, PositionAndWidthOperands) {
  // Row 5, column 10 counted from 1; width 3.
  run({text("Q"), integer(3), text("Qty: "), integer(5), integer(10)}, 0x12, typed("12345"));
  EXPECT_EQ(row(4), std::string(9, ' ') + "Qty: 123");
  EXPECT_EQ(shown("Q"), "123");
  EXPECT_EQ(display_.bells, 2);

  // The same position as one list entry, and a width given as text.
  run({text("Q"), text("2"), text("At: "), list({integer(2), integer(3)})}, 0x11, typed("987"));
  EXPECT_EQ(row(1), "  At: 98");
  EXPECT_EQ(shown("Q"), "98");

  // No position: the prompt goes where the logical cursor is; a null prompt
  // is no prompt.
  console_.set_cursor(20, 40);
  run({text("Q"), values.null_text()}, 0x00, typed("55"));
  EXPECT_EQ(row(20), std::string(40, ' ') + "55");
  EXPECT_EQ(console_.state().cursor_row, 21);
  EXPECT_EQ(console_.state().cursor_column, 0);
}

TEST_F(InputCommandTest, PositionsOffTheScreenAskNothing) {
  struct Case {
    std::vector<FarPtr> position;
    uint8_t flags;
    int16_t error;
  };
  // Valid rows are 1 to 25 and valid columns 1 to 80. A bad row gives 561 and a bad column 562; a
  // list with three items, or an operand that is no list, also gives 562.
  const std::vector<Case> cases = {
      {{integer(0), integer(1)}, 0x02, 561},
      {{integer(26), integer(1)}, 0x02, 561},
      {{integer(1), integer(0)}, 0x02, 562},
      {{integer(25), integer(81)}, 0x02, 562},
      {{text("x"), integer(1)}, 0x02, 561},
      {{list({integer(2), integer(3), integer(4)})}, 0x01, 562},
      {{list({integer(2), integer(99)})}, 0x01, 562},
      {{integer(2)}, 0x01, 562},  // not a list at all
  };
  for (const Case& c : cases) {
    variables_.assign_integer("V", 5);
    cf.set_pending_error(0);
    keys_.keys = typed("9");
    // The code is written out here because run() takes a fixed list of operands, while the cases
    // have one or two for the position.
    CodeWriter w = code();
    w.op(op::kSegmentConstant, text("V").off).op(op::kSegmentConstant, text("Prompt").off);
    for (FarPtr p : c.position) w.op(op::kSegmentConstant, p.off);
    w.b({135, c.flags, op::kReturn});
    in.interpret(w.start());
    EXPECT_EQ(cf.pending_error(), c.error);
    // The two keys are the 9 and the Enter from typed(), both still waiting.
    EXPECT_EQ(keys_.keys.size(), 2u) << "no key was read";
    EXPECT_EQ(shown("V"), "5");
    EXPECT_EQ(in.stack_depth(), 0u);
  }
}

TEST_F(InputCommandTest, PromptAndEchoStayOffThePrinter) {
  console_.state().to_printer = 1;
  run({text("V"), text("Name: ")}, 0x00, typed("Ann"));
  EXPECT_EQ(shown("V"), "Ann");
  EXPECT_TRUE(printer_.bytes.empty());
  // The printer switch reads 1 again after the command, so output that follows the question still
  // reaches the printer.
  EXPECT_EQ(console_.state().to_printer, 1);
  EXPECT_EQ(console_.state().to_screen, 1);
}

}  // namespace
}  // namespace marlin::testing
