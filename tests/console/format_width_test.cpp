#include "console/format_width.h"

#include <cstring>

#include "tests/console/output_fixture.h"
#include "values/day_number.h"

namespace marlin::testing {
namespace {

class FormatWidthTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    start();
  }
  std::string field(FarPtr v, int w, bool left = false, bool null_text = false) {
    return format_in_width(*values_, v, w, left, null_text);
  }
  // The amount counts hundredths, so 123456 is $1,234.56. The result of currency_from_scaled is
  // dereferenced unchecked, so tests must pass an amount it can represent.
  FarPtr currency(int64_t scaled) { return values_->new_currency(*currency_from_scaled(scaled)); }
};

TEST_F(FormatWidthTest, FieldsOfEveryType) {
  struct Case {
    const char* what;
    FarPtr value;
    int width;
    bool left;
    bool null_text;
    std::string expected;
  };
  // The width of 70 leaves 61 blanks before the nine characters of "$1,234.56". Alignment matters
  // only for numbers: texts, dates and the null text start at the left either way.
  const Case cases[] = {
      {"integer right-aligned", integer(42), 6, false, false, "    42"},
      {"integer left-aligned", integer(42), 6, true, false, "42    "},
      {"six digits in four: star and the last three", integer(123456), 4, false, false, "*456"},
      {"negative integer that fits exactly", integer(-1234), 5, false, false, "-1234"},
      {"text from the left", text("Paris"), 7, false, false, "Paris  "},
      {"text cut to the field", text("Paris"), 3, false, false, "Par"},
      {"text ignores right alignment", text("ab"), 4, false, false, "ab  "},
      {"date too narrow: asterisks", values_->new_date(date_encode(1987, 6, 5, false)), 4, false, false, "****"},
      {"date that fits", values_->new_date(date_encode(1987, 6, 5, false)), 10, false, false, "06/05/87  "},
      {"real right-aligned", values_->new_real(2.5f), 6, false, false, "   2.5"},
      {"currency right-aligned", currency(123456), 10, false, false, " $1,234.56"},
      {"currency in a field wider than the short forms' buffer", currency(123456), 70, false, false,
       std::string(61, ' ') + "$1,234.56"},
      {"null, blank field", values_->null_value(kInteger), 5, false, false, "     "},
      {"null shows the null text from the left", values_->null_value(kInteger), 5, false, true, "-0-  "},
      {"null text cut to a narrow field", values_->null_value(kText), 2, false, true, "-0"},
      {"no width, no field", integer(7), 0, false, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(field(c.value, c.width, c.left, c.null_text), c.expected) << c.what;
}

TEST_F(FormatWidthTest, CurrencyShortensItsOwnWay) {
  // 1,234,567.89 in 10: the display form gives up its symbol, then its
  // separators, before any star.
  std::string f = field(currency(123456789), 10);
  EXPECT_EQ(f.size(), 10u);
  // "$1,234,567.89" has 13 characters. Dropping the symbol leaves 12 and dropping both commas
  // leaves 10, an exact fit.
  EXPECT_EQ(f, "1234567.89");
  std::string narrow = field(currency(123456789), 6);
  EXPECT_EQ(narrow.size(), 6u);
  EXPECT_EQ(narrow[0], '*') << narrow;
}

class ShowInWidthTest : public FormatWidthTest {};

TEST_F(ShowInWidthTest, TextWrapsAtBlanksInItsColumn) {
  con().set_cursor(3, 10);
  show_in_width(con(), *values_, text("the quick brown fox jumps"), 10, false);
  EXPECT_EQ(row_text(3), std::string(10, ' ') + "the quick");
  EXPECT_EQ(row_text(4), std::string(10, ' ') + "brown fox");
  EXPECT_EQ(row_text(5), std::string(10, ' ') + "jumps");
  EXPECT_EQ(con().state().cursor_row, 5);
  EXPECT_EQ(con().state().cursor_column, 15);
}

TEST_F(ShowInWidthTest, WordLongerThanTheColumnIsCutHard) {
  // No blank within the first chunk that leaves more than three characters.
  show_in_width(con(), *values_, text("ab abcdefghij"), 5, false);
  // Cutting at the blank would leave only "ab", which is too short, so the thirteen characters
  // split by width into 5, 5 and 3.
  EXPECT_EQ(row_text(0), "ab ab");
  EXPECT_EQ(row_text(1), "cdefg");
  EXPECT_EQ(row_text(2), "hij");
}

TEST_F(ShowInWidthTest, ValuesThatFitAreOneChunk) {
  con().set_cursor(0, 0);
  show_in_width(con(), *values_, integer(42), 8, false);
  EXPECT_EQ(row_text(0), "      42");
  EXPECT_EQ(row_text(1), "");
  con().set_cursor(2, 0);
  show_in_width(con(), *values_, text("a b c"), 5, false);
  EXPECT_EQ(row_text(2), "a b c") << "a text that fits is not cut at its blanks";
}

TEST_F(ShowInWidthTest, BottomRowScrollsBeforeTheNextChunk) {
  con().set_cursor(24, 0);
  show_in_width(con(), *values_, text("aaaa bbbb"), 5, false);
  EXPECT_EQ(row_text(23), "aaaa");
  EXPECT_EQ(row_text(24), "bbbb");
}

TEST_F(ShowInWidthTest, NothingWithoutAWidthAndTheNullTextForNull) {
  show_in_width(con(), *values_, text("abc"), 0, false);
  EXPECT_EQ(row_text(0), "");
  // An empty text is the null TEXT, which shows the null text.
  show_in_width(con(), *values_, values_->null_value(kText), 5, false);
  EXPECT_EQ(row_text(0), "-0-");
}

}  // namespace
}  // namespace marlin::testing
