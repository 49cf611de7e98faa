/*
 * Checks the parsers that turn typed text into payload bytes, and the conversions built on them.
 * The first tests call a parser through run, which returns status and payload together; the later
 * ones, on ValueTest, let text_to_value choose a type or have convert_for_store and
 * convert_to_slot write a given one. A parser status of 4 or 8 is the payload's size for clean
 * text, -1 is a value from unclean text, and 0 is a failure that leaves null. A FormContext sees
 * later changes to its Settings, so tests alter s without rebuilding cx.
 */
#include <cmath>
#include <string>

#include "base/little_endian.h"
#include "tests/values/value_fixture.h"
#include "values/conversion.h"
#include "values/currency.h"
#include "values/day_number.h"
#include "values/parse.h"
#include "values/text_to_value.h"

namespace marlin {
namespace {

// A view, not a copy: the text must outlive it. The ValueTest cases below use the fixture's own
// member of this name.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The payload bytes carry no type, so the caller picks the reader that matches the parser; null
// needs only the first four bytes, whatever the width.
struct Parsed {
  int16_t status;
  uint8_t payload[8];
  int32_t i32() const { return le32s(payload); }
  double dbl() const { return le_double(payload); }
  bool null() const { return le32(payload) == kNullMarker; }
};

template <typename F>
Parsed run(F parser, const FormContext& cx, std::string_view text, size_t size = 8) {
  // size is the width the parser may write: 4 for INTEGER, REAL, DATE and TIME, 8 for DOUBLE and
  // CURRENCY. Clearing p first gives bytes the parser leaves alone a known value.
  Parsed p{};
  p.status = parser(cx, bytes(text), std::span<uint8_t>(p.payload, size));
  return p;
}

TEST(ParseNumber, IntegerRealDouble) {
  Settings s;
  FormContext cx{s, 1990};
  // Both parsers read the same text: 1e5 fails as INTEGER even though 100000 would fit, while
  // DOUBLE takes it. 1e400 is too large and fails, but 1e-400 is too small and becomes a clean 0.
  struct Case {
    const char* text;
    int16_t integer_status;
    int32_t integer;
    int16_t double_status;
    double dbl;
  } cases[] = {
      {"1,234", 4, 1234, 8, 1234},
      {"12,34", 4, 1234, 8, 1234},     // the group separator is skipped wherever it stands
      {"  -17  ", 4, -17, 8, -17},
      {"1.5", 0, 0, 8, 1.5},
      {"1e5", 0, 0, 8, 100000},
      {"5-", 0, 0, 0, 0},
      {"- 5", -1, -5, -1, -5},
      {"+5", 4, 5, 8, 5},
      {"5+3", -1, 5, -1, 5},          // a later sign is not clean
      {"1e-3", 0, 0, 8, 0.001},
      {"1e", 0, 0, -1, 1},             // no digit after the exponent mark
      {"1.2.3", 0, 0, -1, 1.2},
      {"999999999", 4, 999'999'999, 8, 999'999'999},
      {"1000000000", 0, 0, 8, 1e9},
      {"abc", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"1e400", 0, 0, 0, 0},
      {"1e-400", 0, 0, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed i = run(parse_integer, cx, c.text, 4);
    EXPECT_EQ(i.status, c.integer_status);
    if (i.status != 0) EXPECT_EQ(i.i32(), c.integer);
    else EXPECT_TRUE(i.null());
    Parsed d = run(parse_double, cx, c.text);
    EXPECT_EQ(d.status, c.double_status);
    if (d.status != 0) EXPECT_DOUBLE_EQ(d.dbl(), c.dbl);
    else EXPECT_TRUE(d.null());
  }
  // 1e38 fits a float, yet it lies outside the REAL range, so the parse fails.
  Parsed r = run(parse_real, cx, "1e38", 4);
  EXPECT_EQ(r.status, 0);
  r = run(parse_real, cx, "2.5", 4);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(le_float(r.payload), 2.5f);
  s.decimal_char = ',';
  s.thousands_char = '.';
  EXPECT_DOUBLE_EQ(run(parse_double, cx, "1.234,5").dbl(), 1234.5);
}

TEST(ParseCurrency, SymbolSignsAndDecimals) {
  Settings s;
  FormContext cx{s, 1990};
  // Two minus signs cancel, so "- $ - 5" is 500. At two decimals, fourteen integer digits fill the
  // 16 digits of the four words; a fifteenth fails instead of being cut.
  struct Case {
    const char* text;
    int16_t status;
    int64_t scaled;
  } cases[] = {
      {"$1,234.567", 8, 123456},  // the third decimal is dropped, not rounded
      {"1234.5", 8, 123450},
      {"-$5", 8, -500},
      {"$-5", 8, -500},
      {"- $ - 5", 8, 500},
      {"  12.34 $  ", 8, 1234},
      {"usd5", 0, 0},
      {"5 x", 0, 0},
      {"$", -1, 0},
      {"", 0, 0},
      {"99999999999999", 8, 9'999'999'999'999'900},
      {"100000000000000", 0, 0},  // more integer digits than the digit words hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = run(parse_currency, cx, c.text);
    EXPECT_EQ(p.status, c.status);
    if (p.status != 0) EXPECT_EQ(currency_scaled(read_currency(p.payload)), c.scaled);
    else EXPECT_TRUE(p.null());
  }
  s.currency_symbol = "DM";
  EXPECT_EQ(currency_scaled(read_currency(run(parse_currency, cx, "dm 7").payload)), 700);
  s.currency_decimals = 20;  // works as 16
  // At 16 decimals 0.5 is 5 followed by 15 zeros.
  Parsed p = run(parse_currency, cx, ".5");
  EXPECT_EQ(p.status, 8);
  EXPECT_EQ(currency_scaled(read_currency(p.payload)), 5'000'000'000'000'000);
}

TEST(ParseDate, OrdersNamesErasAndStatuses) {
  Settings s;
  FormContext cx{s, 1990};
  const int32_t dec31_1988 = date_encode(1988, 12, 31, false);
  // Under Y a two-digit year falls in the 1900s, so 88 is 1988 and 00 is 1900; under Z, or with
  // BC, 88 stays year 88. A component missing from the order takes a default: "7" under M is 1
  // July of the context's year.
  struct Case {
    const char* order;
    const char* text;
    int16_t status;
    int32_t day;  // 0: failure expected
  } cases[] = {
      {"MDY", "12/31/88", 4, dec31_1988},
      {"MDY", "123188", 4, dec31_1988},
      {"MDY", "12 31 88", -1, dec31_1988},
      {"MDY", "12/31/1988", 4, dec31_1988},
      {"MDY", "12-31-88", 4, dec31_1988},
      {"MDY", "12/31/88 BC", 4, date_encode(88, 12, 31, true)},
      {"MDY", "12/31/88 ad", 4, dec31_1988},
      {"MDY", "2/30/88", 0, 0},
      {"MDY", "2/29/1900", 0, 0},
      {"MDY", "13/1/88", 0, 0},
      {"MDY", "Feb 29 1988", 4, date_encode(1988, 2, 29, false)},
      {"MDY", "september 5, 2001", 4, date_encode(2001, 9, 5, false)},
      {"MDY", "Fe 2 1988", 0, 0},      // a name needs three letters
      {"MDY", "12/31/88 x", 0, 0},
      {"MDY", "7/4", 0, 0},            // every component of the order must be there
      {"M", "7", -1, date_encode(1990, 7, 1, false)},  // the others default
      {"MDY", "12//31/88", -1, dec31_1988},
      {"MDY", "12/31/99999", 0, 0},
      {"MDY", "1/1/00", 4, date_encode(1900, 1, 1, false)},
      {"DMZ", "31.12.88", -1, date_encode(88, 12, 31, false)},
      {"DMY", "31/12/88", 4, dec31_1988},
      {"YMD", "1988-12-31", 4, dec31_1988},
      {"MDY", "", 0, 0},
      {"MDY", "1/1/4000 BC", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " " + c.text);
    s.date_order = c.order;
    Parsed p = run(parse_date, cx, c.text, 4);
    EXPECT_EQ(p.status, c.status);
    // 0 can mark a failure because day numbers start at 1.
    if (c.day == 0) EXPECT_TRUE(p.null());
    else EXPECT_EQ(p.i32(), c.day);
  }
}

TEST(ParseTime, OrdersAndHalves) {
  Settings s;
  FormContext cx{s, 1990};
  // Hour 12 is special in the halves: 12:30 AM is 1'800 seconds and 12:30 PM stays 45'000, while
  // 1.02.03pm adds 12 hours to give 46'923. An hour alone is accepted as unclean.
  struct Case {
    const char* text;
    int16_t status;
    int32_t seconds;  // -1: failure expected
  } cases[] = {
      {"12:30", 4, 45'000},   {"12:30 PM", 4, 45'000}, {"12:30 AM", 4, 1'800}, {"24:00", 0, -1},
      {"1:02:03", 4, 3'723},  {"1.02.03pm", 4, 46'923}, {"7", -1, 25'200},    {"7 pm", -1, 68'400},
      {"12:60", 0, -1},       {"12:30 xx", 0, -1},     {"", 0, -1},           {"12:", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = run(parse_time, cx, c.text, 4);
    EXPECT_EQ(p.status, c.status);
    if (c.seconds < 0) EXPECT_TRUE(p.null());
    else EXPECT_EQ(p.i32(), c.seconds);
  }
}

TEST(ParsePattern, WildcardComponentsAreCaptured) {
  Settings s;
  PatternCapture capture;
  FormContext cx{s, 1990, &capture};
  Parsed p = run(parse_date, cx, "12/*/88", 4);
  // A pattern has no single value: the payload is null but the status is not 0, so a caller must
  // look at the capture. Its places do not follow the order of the text: 0 is the year, 1 the
  // month and 2 the day; for a time, 0 is the hour and 1 the minute.
  EXPECT_NE(p.status, 0);
  EXPECT_TRUE(p.null());
  EXPECT_TRUE(capture.has_wildcard);
  EXPECT_EQ(capture.value[0], 1988);
  EXPECT_EQ(capture.value[1], 12);
  EXPECT_TRUE(capture.any[2]);
  EXPECT_FALSE(capture.any[1]);

  p = run(parse_time, cx, "1?:30", 4);
  EXPECT_TRUE(p.null());
  // One wildcard beside a digit opens the whole hour. The same capture serves the next parse too,
  // which has to reset has_wildcard.
  EXPECT_TRUE(capture.any[0]);
  EXPECT_EQ(capture.value[1], 30);

  // Without a wildcard the value parses as usual and the capture says so.
  p = run(parse_date, cx, "12/31/88", 4);
  EXPECT_EQ(p.i32(), date_encode(1988, 12, 31, false));
  EXPECT_FALSE(capture.has_wildcard);
  // Outside pattern mode a wildcard is just a bad character.
  FormContext plain{s, 1990};
  EXPECT_EQ(run(parse_date, plain, "12/*/88", 4).status, 0);
}

// A wildcard setting of byte 0 is a character like any other: the end of
// the text is not a run of them, and the parse ends there.
TEST(ParsePattern, AWildcardOfByteZeroEndsAtTheEndOfTheText) {
  for (bool multi : {false, true}) {
    Settings s;
    (multi ? s.multi_wildcard : s.single_wildcard) = 0;
    PatternCapture capture;
    FormContext cx{s, 1990, &capture};
    EXPECT_EQ(run(parse_time, cx, "12:30", 4).i32(), 12 * 3600 + 30 * 60);
    EXPECT_FALSE(capture.has_wildcard);
    EXPECT_EQ(run(parse_date, cx, "12/31/88", 4).i32(), date_encode(1988, 12, 31, false));
  }
}

TEST(NullText, Test) {
  Settings s;
  // Trailing blanks are ignored up to four characters, so "-0- " matches, but inner blanks count.
  // Empty text is null even when the null text is not blank.
  struct Case {
    const char* null_text;
    const char* text;
    bool is_null;
  } cases[] = {
      {"-0-", "-0-", true}, {"-0-", "-0- ", true}, {"-0-", "- 0-", false}, {"-0-", "", true},
      {"-0-", "-0-  ", false},  // five characters are never null
      {"NA", "na", true},   {"NA  ", "NA", true},  {"    ", "  ", true},   {"    ", "x", false},
  };
  for (const auto& c : cases) {
    s.null_text = c.null_text;
    EXPECT_EQ(is_null_text(s, bytes(c.text)), c.is_null) << "'" << c.null_text << "' / '" << c.text << "'";
  }
}

using testing::ValueTest;

TEST_F(ValueTest, TextToValueTriesTheCandidatesInOrder) {
  // The context names the type to try first, not the one that must result: "$4" in a REAL context
  // is CURRENCY, and a lone "12" in a DATE context falls back to INTEGER. Context 99 gives the
  // same result here as auto-detection.
  struct Case {
    const char* text;
    unsigned context;  // 0: auto-detection
    TypeCode type;
  } cases[] = {
      {"42", 0, kInteger},        {"4.5", 0, kDouble},     {"$4.50", 0, kCurrency},  {"12/31/88", 0, kDate},
      {"12:30", 0, kTime},        {"hello", 0, kText},
      {"42", kReal, kReal},       {"$4", kReal, kCurrency}, {"12/31/88", kInteger, kDate},
      {"12", kDate, kInteger},    {"4.5", kCurrency, kCurrency}, {"42", kNote, kText}, {"42", 99, kInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " in " << c.context);
    FarPtr v = c.context ? text_to_value_in_context(values_, bytes(c.text), c.context)
                         : text_to_value(values_, bytes(c.text));
    EXPECT_EQ(values_.type_of(v), c.type);
    EXPECT_FALSE(values_.is_null(v));
  }
  // Without a context, null text is the null TEXT; with one, it is the null of that type. Both are
  // shared constants, so pointers are compared.
  EXPECT_EQ(text_to_value(values_, bytes("-0-")), values_.null_text());
  EXPECT_EQ(text_to_value_in_context(values_, bytes(""), kDate), values_.null_value(kDate));
  // The default year of a typed date is the clock's, read when the space was made.
  settings_.date_order = "MD";
  FarPtr d = text_to_value_in_context(values_, bytes("3/4"), kDate);
  EXPECT_EQ(values_.read_int32(d), date_encode(1990, 3, 4, false));
}

TEST_F(ValueTest, StoresAndSlotsParseText) {
  std::vector<uint8_t> payload;
  ASSERT_TRUE(convert_for_store(values_, values_.new_text("12"), kInteger, payload));
  EXPECT_EQ(le32s(payload.data()), 12);
  EXPECT_FALSE(convert_for_store(values_, values_.new_text("twelve"), kInteger, payload));
  ASSERT_TRUE(convert_for_store(values_, values_.new_integer(5), kText, payload));
  EXPECT_EQ(payload, (std::vector<uint8_t>{1, 0, '5'}));

  FormContext cx = values_.forms();
  uint8_t slot[8];
  EXPECT_EQ(convert_to_slot(cx, kText, kCurrency, bytes("$2.50"), slot, 8), 0);
  EXPECT_EQ(currency_scaled(read_currency(slot)), 250);
  EXPECT_EQ(convert_to_slot(cx, kText, kDate, bytes("12 31 88"), slot, 4), 0);  // unclean still counts here
  EXPECT_EQ(le32s(slot), date_encode(1988, 12, 31, false));
  // A failed conversion returns -1 and still writes null to the slot.
  EXPECT_EQ(convert_to_slot(cx, kText, kInteger, bytes("x"), slot, 4), -1);
  EXPECT_TRUE(data_is_null(slot));
  uint8_t text[10];
  // A text slot has no length: the text is padded with blanks to the width.
  EXPECT_EQ(convert_to_slot(cx, kInteger, kText, values_.data(values_.new_integer(-45)), text, 6), 0);
  EXPECT_EQ(std::string(text, text + 6), "-45   ");
  EXPECT_EQ(convert_to_slot(cx, kCurrency, kText, values_.data(values_.new_currency(*double_to_currency(1234567.5, 2))),
                            text, 8),
            0);
  // 1234567.50 needs ten places; in eight, a star takes the first and the last seven characters
  // follow.
  EXPECT_EQ(std::string(text, text + 8), "*4567.50");
}

}  // namespace
}  // namespace marlin
