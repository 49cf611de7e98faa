/*
 * Checks the texts that integers, floating numbers, amounts, dates and times are shown as. The
 * table tests pair a value and a width with the literal text wanted, and their settings object
 * carries over from case to case, so a field keeps its value until it is set again. DisplayBounded
 * has no literal texts: it takes the string forms as the reference for the fixed-buffer forms, so
 * an error shared by both shows only in the tables before it. The last test starts from stored
 * values and lets display_text choose the form by their type.
 */
#include <cmath>
#include <limits>

#include "tests/values/value_fixture.h"
#include "values/conversion.h"
#include "values/day_number.h"
#include "values/display.h"

namespace marlin {
namespace {

// Width 0 takes what the text needs, and a positive width pads on the right. A number too long
// keeps its last digits behind an asterisk: 1234567 in 5 becomes *4567. A negative width limits
// the length in the same way, so 1234 in -3 is *34.
TEST(DisplayInteger, WidthConvention) {
  struct Case {
    int32_t v;
    int width;
    const char* want;
  } cases[] = {
      {1234567, 5, "*4567"}, {-45, 6, "-45   "}, {-45, 0, "-45"},   {-999'999'999, 0, "-999999999"},
      {42, -1, "*"},         {1234, -3, "*34"},   {0, 3, "0  "},
  };
  for (const auto& c : cases) EXPECT_EQ(display_integer(c.v, c.width), c.want) << c.v << " in " << c.width;
}

// Unlike integers, floating numbers stand at the right of their width, and the decimal point stays
// even without decimals. When the plain form does not fit, the exponent form takes its place with
// the digits that still have room: 123456789 in 8 becomes 1.235E8 behind one blank. Infinity and
// NaN fill the field with asterisks, fifteen of them at width 0, which is also the length of one
// third written out.
TEST(DisplayFloat, AutomaticDecimals) {
  Settings s;
  struct Case {
    double x;
    int width;
    const char* want;
  } cases[] = {
      {123, 0, "123."},
      {0.5, 0, "0.5"},
      {-0.5, 0, "-0.5"},
      {1.5, 0, "1.5"},
      {0, 0, "0."},
      {2.5e20, 0, "2.5E20"},
      {1e20, 0, "1.E20"},
      {1.5e-7, 0, "0.00000015"},
      {1.5e-9, 0, "1.5E-9"},
      {-1.5e-100, 0, "-1.5E-100"},
      {-2.5e20, 0, "-2.5E20"},
      {1.0 / 3, 0, "0.3333333333333"},
      {123456789012.0, 0, "123456789012."},
      {123, 8, "    123."},
      {123456789, 8, " 1.235E8"},
      {0.999999999999999, 0, "1."},  // rounds through 1 + x to the next integer
      {std::numeric_limits<double>::infinity(), 6, "******"},
      {std::nan(""), 0, "***************"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_double(c.x, c.width, s), c.want) << c.x << " in " << c.width;
  EXPECT_EQ(display_real(1.5f, 0, s), "1.5");
  EXPECT_EQ(display_real(0.25f, 8, s), "    0.25");
  s.decimal_char = ',';
  EXPECT_EQ(display_double(1.5, 0, s), "1,5");
}

// The arguments are the value, the decimals and the width. The decimals asked for are kept as long
// as the integer digits fit; 123456 with two decimals needs nine characters, so a width of 6 drops
// both the plain form and the two decimals.
TEST(DisplayFloat, FixedDecimals) {
  Settings s;
  EXPECT_EQ(display_float(12.5, 2, 10, s), "     12.50");
  EXPECT_EQ(display_float(-3, 1, 8, s), "    -3.0");
  EXPECT_EQ(display_float(0.25, 3, 8, s), "   0.250");
  EXPECT_EQ(display_float(7, 0, 5, s), "   7.");
  // No room for the integer digits: exponent form.
  EXPECT_EQ(display_float(123456, 2, 6, s), " 1.2E5");
}

// A narrowing width costs the amount its parts in a fixed order. The full text has 13 characters;
// at 12 the symbol goes, at 10 the group separators go too, and at 8 the leading digits give way
// to an asterisk. A wider field pads on the right.
TEST(DisplayCurrency, ShorteningRules) {
  Settings s;
  CurrencyDigits amount = *double_to_currency(1234567.5, 2);
  struct Case {
    int width;
    const char* want;
  } cases[] = {{0, "$1,234,567.50"}, {12, "1,234,567.50"}, {10, "1234567.50"}, {8, "*4567.50"}, {16, "$1,234,567.50   "}};
  for (const auto& c : cases) EXPECT_EQ(display_currency(amount, c.width, s), c.want) << c.width;

  // The sign comes before the symbol, and an amount below one unit still has a zero before the
  // point.
  EXPECT_EQ(display_currency(*double_to_currency(-0.05, 2), 0, s), "-$0.05");
  EXPECT_EQ(display_currency(CurrencyDigits{}, 0, s), "$0.00");
  s.currency_symbol = "DM";
  s.currency_symbol_after = true;
  EXPECT_EQ(display_currency(*double_to_currency(12.5, 2), 0, s), "12.50DM");
  // The convention also turns the decimal character into a comma, which the later cases of this
  // test rely on.
  s.set_convention(CurrencyConvention::kPointGroups);
  s.currency_decimals = 0;
  EXPECT_EQ(display_currency(*double_to_currency(1234567, 0), 0, s), "1.234.567DM");
  // All sixteen digits as decimals keep a leading zero; more decimals than
  // that show as sixteen, as the conversions and the parser read them.
  s.currency_symbol_after = false;
  s.currency_symbol = "";
  s.currency_decimals = 16;
  // The first word holds the lowest four digits, so a 5 there is the sixteenth decimal. A width of
  // -30 is a limit and not a field: the 18 characters come back without padding.
  EXPECT_EQ(display_currency(CurrencyDigits{{5, 0, 0, 0}}, -30, s), "0,0000000000000005");
  s.currency_decimals = 20;
  EXPECT_EQ(display_currency(CurrencyDigits{{5, 0, 0, 0}}, -30, s), "0,0000000000000005");
}

TEST(DisplayDate, Pictures) {
  Settings s;
  // The last argument of date_encode marks a year BC, as the case for the year 44 below shows.
  const int32_t jan1_1900 = date_encode(1900, 1, 1, false);
  const int32_t leap_day = date_encode(1988, 2, 29, false);
  // Codes match in either letter case. The width is weighed against the picture as well as the
  // text: 6 is less than the eight characters of DD.MM.YY and gives asterisks, while 10 holds the
  // nine of MMM+ YYYY, so January 1900 is cut instead.
  struct Case {
    const char* picture;
    int32_t day;
    int width;
    const char* want;
  } cases[] = {
      {"MM/DD/YY", leap_day, 0, "02/29/88"},
      {"WWW+, MMM+ DD, YYYY CC", jan1_1900, 0, "Monday, January 01, 1900 AD"},
      {"DD.MM.YY", leap_day, 0, "29.02.88"},
      {"DD.MM.YY", leap_day, 6, "******"},
      {"DD.MM.YY", leap_day, 10, "29.02.88  "},
      {"dd-mmm-yyyy", leap_day, 0, "29-Feb-1988"},
      {"DD DD", leap_day, 0, "29 DD"},                 // first occurrence only
      {"YYYY YYYY", leap_day, 0, "1988 YYYY"},
      {"YYYY (YY) MMM+ MM", leap_day, 0, "1988 (88) February 02"},
      {"MMM+ YYYY", jan1_1900, 10, "January 19"},      // whole names are cut to a wider width
      {"YYYY CC", date_encode(44, 3, 15, true), 0, "0044 BC"},
      {"WWW", date_encode(2000, 1, 1, false), 0, "Sat"},
      // every code, one literal between each
      {"<CC|DD|MM|MMM|WWW|YYYY|YY>", leap_day, 0, "<AD|29|02|Feb|Mon|1988|88>"},
  };
  for (const auto& c : cases) {
    s.date_format = c.picture;
    EXPECT_EQ(display_date(c.day, c.width, s), c.want) << c.picture << " in " << c.width;
  }
}

// An hour below ten has a blank, not a zero, in front. AP switches to the twelve-hour clock, where
// half past midnight is 12:30 AM and noon is 12:00 PM.
TEST(DisplayTime, Pictures) {
  Settings s;
  struct Case {
    const char* picture;
    int32_t seconds;
    int width;
    const char* want;
  } cases[] = {
      {"HH:MM:SS", 45'000, 0, "12:30:00"},
      {"HH:MM:SS", 3'723, 0, " 1:02:03"},
      {"HH:MM AP", 13 * 3600 + 5 * 60, 0, " 1:05 PM"},
      {"HH:MM AP", 30 * 60, 0, "12:30 AM"},
      {"HH:MM AP", 12 * 3600, 0, "12:00 PM"},
      {"HH.MM", 45'000, 4, "****"},
      {"HH.MM", 45'000, 7, "12.30  "},
  };
  for (const auto& c : cases) {
    s.time_format = c.picture;
    EXPECT_EQ(display_time(c.seconds, c.width, s), c.want) << c.picture << " " << c.seconds;
  }
}

// The listing's allocation-free forms are the same code as the string
// forms: they must agree for every type, width and setting, and a form too
// long for the fixed buffer must say so rather than come out cut.
TEST(DisplayBounded, AgreesWithTheStringForms) {
  // A fixed form agrees with the string form whenever the latter fits the
  // buffer, and reports overflow exactly when it does not.
  auto agree = [](const DisplayText& fixed, const std::string& general, const std::string& what) {
    if (general.size() <= DisplayText::kCapacity) {
      EXPECT_FALSE(fixed.overflowed()) << what;
      EXPECT_EQ(fixed.view(), general) << what;
    } else {
      EXPECT_TRUE(fixed.overflowed()) << what;
    }
  };
  const int widths[] = {0, 1, 2, 3, 8, 10, 16, 27, 63, 64, 65, 100, -1, -5, -30, -64, -65};
  // INT32_MIN has no positive counterpart in 32 bits, so a form that simply negated it to get its
  // digits would overflow.
  const int32_t integers[] = {0, 42, -1234, 123456789, -999'999'999, INT32_MAX, INT32_MIN, -1};
  // The encoded dates are joined by raw numbers at both ends of the type, since a stored day
  // number may lie outside the calendar; the two forms must then still agree.
  const int32_t days[] = {date_encode(1988, 2, 29, false), date_encode(44, 3, 15, true),
                          date_encode(2000, 1, 1, false), date_encode(9999, 12, 31, false),
                          date_encode(1, 1, 1, true), 0, -1, INT32_MAX, INT32_MIN};
  const int32_t seconds[] = {0, 1, 43199, 43200, 46800, 86399, 86400, -1, INT32_MAX, INT32_MIN};
  // Each word carries the sign of the amount, so the words -1 and -2 together stand for -20001 in
  // units of the last decimal. The last amount has a word beyond four digits.
  const CurrencyDigits amounts[] = {*double_to_currency(1234567.5, 2),
                                    *double_to_currency(-0.05, 2),
                                    CurrencyDigits{},
                                    CurrencyDigits{{9999, 9999, 9999, 9999}},
                                    CurrencyDigits{{-9999, -9999, -9999, -9999}},
                                    CurrencyDigits{{-1, -2, 0, 0}},
                                    CurrencyDigits{{5, 0, 0, 0}},
                                    CurrencyDigits{{0, 0, 0, 7}},
                                    CurrencyDigits{{-32768, 0, 0, 0}}};
  const char* date_pictures[] = {"MM/DD/YY", "WWW+, MMM+ DD, YYYY CC", "DD DD YYYY YYYY", "mmm-yy", "WWW+MMM+",
                                 "WWW+ MMM+ DD YYYY CC and more text.."};
  const char* time_pictures[] = {"HH:MM:SS", "HH:MM AP", "hh.mm.ss ap", "SS MM HH HH", "APHH"};
  struct Money {
    int decimals;
    uint8_t thousands, point;
    const char* symbol;
    bool after;
  } moneys[] = {{2, ',', '.', "$", false}, {0, '.', ',', "DM", true}, {1, ' ', ',', "", false},
                {4, 0, '.', "EUR ", false}, {16, ',', '.', "$", true}, {23, '\'', '.', "kr", false}};

  Settings s;
  // Only the fixed form is given the holder; the string form works from the settings alone. A
  // holder still serving the previous picture would therefore show up as a difference.
  DatePicture held;  // one picture holder through every picture change
  for (int w : widths) {
    for (int32_t v : integers) {
      DisplayText t;
      display_integer(v, w, t);
      agree(t, display_integer(v, w), std::to_string(v) + " in " + std::to_string(w));
    }
    for (const Money& m : moneys) {
      // All five fields are set for each row, because a field left out would keep the value of the
      // row before.
      s.currency_decimals = int16_t(m.decimals);
      s.thousands_char = m.thousands;
      s.decimal_char = m.point;
      s.currency_symbol = m.symbol;
      s.currency_symbol_after = m.after;
      for (const CurrencyDigits& a : amounts) {
        DisplayText t;
        display_currency(a, w, s, t);
        agree(t, display_currency(a, w, s), std::to_string(m.decimals) + " decimals in " + std::to_string(w));
      }
    }
    for (const char* picture : date_pictures) {
      s.date_format = picture;
      for (int32_t day : days) {
        DisplayText t;
        display_date(day, w, s, held, t);
        agree(t, display_date(day, w, s), std::string(picture) + " in " + std::to_string(w));
      }
    }
    for (const char* picture : time_pictures) {
      s.time_format = picture;
      for (int32_t t : seconds) {
        DisplayText fixed;
        display_time(t, w, s, fixed);
        agree(fixed, display_time(t, w, s), std::string(picture) + " in " + std::to_string(w));
      }
    }
  }
}

using testing::ValueTest;

TEST_F(ValueTest, DisplayTextOfValues) {
  EXPECT_EQ(display_text(values_, values_.null_value(kDate)), "-0-");
  // The null text is looked up at each call, so the change already shows in the next null, here
  // one of another type.
  settings_.null_text = "NA";
  EXPECT_EQ(display_text(values_, values_.null_value(kCurrency)), "NA");
  EXPECT_EQ(display_text(values_, values_.new_text("  as is ")), "  as is ");
  EXPECT_EQ(display_text(values_, values_.new_integer(-45), 6), "-45   ");
  EXPECT_EQ(display_text(values_, values_.new_time(45'000)), "12:30:00");
  EXPECT_EQ(display_text(values_, values_.new_double(123)), "123.");
  // A value that reached its type by a slot copy without a range check.
  EXPECT_EQ(display_text(values_, values_.new_date(-5)), "01/01/99");
}

}  // namespace
}  // namespace marlin
