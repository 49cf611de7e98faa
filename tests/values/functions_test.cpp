/*
 * Calls the function services directly on values made in the fixture's arena and checks the type
 * of the result as well as its content. A service answers in one of three ways: with a value, with
 * a null for arguments it cannot compute from, or by abandoning the evaluation with code 2179 for
 * operand types it does not take. Results that are texts have a null of their own, which is
 * compared by its address. The settings belong to the fixture, so a switch turned on within a test
 * stays on for the calls after it until it is turned back.
 */
#include "values/functions.h"

#include <cmath>
#include <string>
#include <vector>

#include "tests/values/operator_fixture.h"

namespace marlin::testing {
namespace {

class Functions : public OperatorTest {
 protected:
  // Taking a vector lets the tests write the arguments as a braced list, and keeps them in memory
  // until fn_list has returned.
  FarPtr list(ListFn fn, std::vector<FarPtr> args) { return fn_list(values_, fn, args); }
};

// kNint and kAnint round halves away from zero, so -2.5 gives -3, while kInt and kAint cut the
// fraction off. The first of each pair makes an INTEGER, whose range ends at 999,999,999, so 1e9
// becomes null; the DOUBLE functions have no such limit and take 1e12 + 0.5 to 1e12 + 1.
TEST_F(Functions, RoundingFamily) {
  struct Case { RoundingFn fn; double x; bool null; double want; };
  const Case cases[] = {
      {RoundingFn::kNint, 2.5, false, 3},     {RoundingFn::kNint, -2.5, false, -3}, {RoundingFn::kNint, -0.7, false, -1},
      {RoundingFn::kInt, -2.7, false, -2},    {RoundingFn::kNint, 1e9, true, 0},    {RoundingFn::kInt, -1e9, true, 0},
      {RoundingFn::kAint, -2.7, false, -2},   {RoundingFn::kAnint, 2.5, false, 3},  {RoundingFn::kAnint, 1e12 + 0.5, false, 1e12 + 1},
  };
  for (const Case& c : cases) {
    FarPtr r = fn_rounding(values_, c.fn, F(c.x));
    bool integer = c.fn == RoundingFn::kInt || c.fn == RoundingFn::kNint;
    ASSERT_EQ(type(r), integer ? kInteger : kDouble);
    EXPECT_EQ(is_null(r), c.null) << c.x;
    // A null has no number to compare, so the zero in its row is a filler.
    if (!c.null) EXPECT_EQ(integer ? double(int_of(r)) : double_of(r), c.want) << c.x;
  }
  FarPtr r = fn_rounding(values_, RoundingFn::kFloat, I(7));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 7);
  EXPECT_EQ(abort_code([&] { fn_rounding(values_, RoundingFn::kFloat, F(7)); }), 2179);
  EXPECT_EQ(abort_code([&] { fn_rounding(values_, RoundingFn::kInt, C(700)); }), 2179);
  // The type of the result follows the function and not the argument: a null DOUBLE gives an
  // INTEGER, and a null INTEGER gives a DOUBLE.
  EXPECT_EQ(type(fn_rounding(values_, RoundingFn::kNint, Null(kDouble))), kInteger);
  EXPECT_EQ(type(fn_rounding(values_, RoundingFn::kAint, Null(kInteger))), kDouble);
}

TEST_F(Functions, AbsAndMathematics) {
  FarPtr r = fn_abs(values_, I(-4));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 4);
  // An INTEGER keeps its type through fn_abs, but a REAL comes back as a DOUBLE.
  r = fn_abs(values_, R(-1.5f));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 1.5);
  EXPECT_EQ(abort_code([&] { fn_abs(values_, C(-100)); }), 2179);

  EXPECT_NEAR(double_of(fn_math(values_, MathFn::kSqrt, I(2))), std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(double_of(fn_math(values_, MathFn::kLog10, F(1000))), 3, 1e-15);
  EXPECT_NEAR(double_of(fn_math(values_, MathFn::kExp, I(1))), std::exp(1.0), 1e-15);
  // The exponential of 800 is about 10 to the 347th, beyond the largest double of about 1.8 times
  // 10 to the 308th. The infinite result must turn into a null before it is stored.
  EXPECT_TRUE(is_null(fn_math(values_, MathFn::kExp, I(800))));
  EXPECT_TRUE(is_null(fn_math(values_, MathFn::kCosh, I(800))));  // infinite: null
  EXPECT_TRUE(is_null(fn_math(values_, MathFn::kLog, I(0))));
  EXPECT_TRUE(is_null(fn_math(values_, MathFn::kAsin, F(1.5))));
  EXPECT_TRUE(is_null(fn_math(values_, MathFn::kSin, Null(kReal))));
  EXPECT_EQ(abort_code([&] { fn_math(values_, MathFn::kSin, C(100)); }), 2179);
  // With this setting a domain error gives a plain zero where it would otherwise give a null. It
  // has to be off again before the null expected of fn_atan2 below.
  settings_.zero_on_domain_error = true;
  r = fn_math(values_, MathFn::kSqrt, I(-1));
  EXPECT_FALSE(is_null(r));
  EXPECT_EQ(double_of(r), 0.0);
  EXPECT_EQ(double_of(fn_atan2(values_, I(1), I(0))), 0.0);
  settings_.zero_on_domain_error = false;
  // A zero second argument counts as a domain error here, although the C library's atan2 would
  // return half of pi.
  EXPECT_TRUE(is_null(fn_atan2(values_, I(1), I(0))));
  // The first argument is the ordinate. The point (-1, 1) lies in the second quadrant, so the
  // angle is three quarters of pi; an arctangent of the quotient alone would give minus a quarter.
  EXPECT_NEAR(double_of(fn_atan2(values_, I(1), I(-1))), 3 * std::atan(1.0), 1e-15);
  EXPECT_EQ(abort_code([&] { fn_atan2(values_, C(1), I(1)); }), 2179);
}

// The remainder takes the sign of the first operand: 7 and -3 give 1, -7 and 3 give -1. kDim is
// the difference, or zero where that is negative, and 999,999,999 less -1 leaves the INTEGER range
// and becomes null.
TEST_F(Functions, DimModSign) {
  EXPECT_EQ(int_of(fn_pair(values_, PairFn::kMod, I(7), I(-3))), 1);
  EXPECT_EQ(int_of(fn_pair(values_, PairFn::kMod, I(-7), I(3))), -1);
  EXPECT_TRUE(is_null(fn_pair(values_, PairFn::kMod, I(5), I(0))));
  EXPECT_EQ(int_of(fn_pair(values_, PairFn::kDim, I(3), I(5))), 0);
  EXPECT_TRUE(is_null(fn_pair(values_, PairFn::kDim, I(999'999'999), I(-1))));
  EXPECT_EQ(int_of(fn_pair(values_, PairFn::kSign, I(-5), I(2))), 5);

  // A negative zero counts as not negative, so the result is 5; copying the sign bit would give
  // -5. The result has the type of the first operand, even with a DOUBLE as the second.
  FarPtr r = fn_pair(values_, PairFn::kSign, I(5), F(-0.0));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 5);
  r = fn_pair(values_, PairFn::kSign, R(2.5f), I(-1));
  EXPECT_EQ(type(r), kReal);
  EXPECT_EQ(values_.read_real(r), -2.5f);
  r = fn_pair(values_, PairFn::kMod, F(7.5), I(2));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 1.5);
  EXPECT_EQ(double_of(fn_pair(values_, PairFn::kDim, F(5), I(3))), 2);

  settings_.zero_on_domain_error = true;
  r = fn_pair(values_, PairFn::kMod, I(5), I(0));
  EXPECT_EQ(int_of(r), 0);
  EXPECT_EQ(double_of(fn_pair(values_, PairFn::kMod, F(5), F(0))), 0.0);
  EXPECT_EQ(abort_code([&] { fn_pair(values_, PairFn::kMod, C(500), I(3)); }), 2179);
  EXPECT_EQ(abort_code([&] { fn_pair(values_, PairFn::kDim, Day(2000, 1, 1), I(3)); }), 2179);
}

// The payload is the smallest 32-bit integer, far outside the INTEGER range yet not the null
// marker. Its magnitude is 2147483648, which 32 bits cannot hold, so the services have to compute
// wider or test first and then return null.
TEST_F(Functions, DamagedIntegerPayloadsNeverOverflow) {
  uint8_t min[4];
  put_le32(min, 0x80000000);
  // Makes a new value for each call, since a service may release the temporaries it is given.
  auto raw = [&] { return values_.new_value(kInteger, min); };
  EXPECT_TRUE(is_null(fn_abs(values_, raw())));
  // In C++ the remainder of this value by -1 is undefined in 32 bits, because the quotient
  // overflows; the answer has to be 0 all the same.
  EXPECT_EQ(int_of(fn_pair(values_, PairFn::kMod, raw(), I(-1))), 0);
  EXPECT_TRUE(is_null(fn_pair(values_, PairFn::kSign, raw(), I(1))));
  EXPECT_TRUE(is_null(fn_pair(values_, PairFn::kDim, I(5), raw())));
  // Second -1 falls in hour -1, as division rounded down gives it; plain integer division would
  // give 0.
  EXPECT_EQ(int_of(fn_time_part(values_, TimePartFn::kHour, values_.new_time(-1))), -1);
}

// The result takes a type common to the arguments: INTEGER with DOUBLE gives DOUBLE, and an amount
// among numbers gives CURRENCY, so the maximum 3 is stored as 300 hundredths. An average of
// INTEGERs is rounded back to one, 1.5 to 2.
TEST_F(Functions, AverageMaximumMinimum) {
  FarPtr r = list(ListFn::kMax, {I(1), F(2.5), I(2)});
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 2.5);
  r = list(ListFn::kAve, {I(1), I(2)});
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 2);
  r = list(ListFn::kMin, {I(4), I(-2), I(9)});
  EXPECT_EQ(int_of(r), -2);
  r = list(ListFn::kAve, {Day(2000, 1, 1), Day(2000, 1, 4)});
  EXPECT_EQ(type(r), kDate);
  EXPECT_EQ(int_of(r), date_encode(2000, 1, 3, false));  // 2.5 days on rounds to 3
  r = list(ListFn::kMax, {C(100), I(3), F(2.5)});
  EXPECT_EQ(type(r), kCurrency);
  EXPECT_EQ(scaled_of(r), 300);
  r = list(ListFn::kMin, {Time(50), Time(40)});
  EXPECT_EQ(type(r), kTime);
  EXPECT_EQ(int_of(r), 40);
  // One null makes the whole result null, but the types of the other arguments still count: the
  // null is a DOUBLE because of the last one.
  r = list(ListFn::kAve, {I(1), Null(kInteger), F(2)});
  EXPECT_EQ(type(r), kDouble);
  EXPECT_TRUE(is_null(r));
  r = list(ListFn::kMax, {R(1.5f)});
  EXPECT_EQ(type(r), kReal);
  EXPECT_EQ(values_.read_real(r), 1.5f);

  // Dates and numbers do not mix in either order, nor do times and dates. Texts are refused even
  // when there is just one and nothing has to be compared.
  EXPECT_EQ(abort_code([&] { list(ListFn::kMax, {Day(2000, 1, 1), I(3)}); }), 2179);
  EXPECT_EQ(abort_code([&] { list(ListFn::kMax, {I(3), Day(2000, 1, 1)}); }), 2179);
  EXPECT_EQ(abort_code([&] { list(ListFn::kMax, {Time(3), Day(2000, 1, 1)}); }), 2179);
  EXPECT_EQ(abort_code([&] { list(ListFn::kMin, {T("A"), T("B")}); }), 2179);
  EXPECT_EQ(abort_code([&] { list(ListFn::kMin, {T("A")}); }), 2179);
}

TEST_F(Functions, ConditionalChoice) {
  // The comparison is observed through two fixed texts, made anew for each call.
  auto choose = [&](ChoiceFn fn, FarPtr a, FarPtr b) { return text_of(fn_choice(values_, fn, a, b, T("yes"), T("no"))); };
  // Two nulls count as a match even under kIfLt, whereas a null and a 5 are not equal.
  EXPECT_EQ(choose(ChoiceFn::kIfLt, Null(kInteger), Null(kInteger)), "yes");
  EXPECT_EQ(choose(ChoiceFn::kIfEq, Null(kInteger), I(5)), "no");
  EXPECT_EQ(choose(ChoiceFn::kIfEq, I(5), I(5)), "yes");
  EXPECT_EQ(choose(ChoiceFn::kIfLt, I(4), I(5)), "yes");
  EXPECT_EQ(choose(ChoiceFn::kIfGt, I(4), I(5)), "no");
  EXPECT_EQ(choose(ChoiceFn::kIfGt, F(5.5), I(5)), "yes");
  EXPECT_EQ(choose(ChoiceFn::kIfLt, Day(2000, 1, 1), Day(2000, 1, 2)), "yes");
  // The amount is compared by its value, 100 hundredths with 1.0, and not by its stored form.
  EXPECT_EQ(choose(ChoiceFn::kIfEq, C(100), F(1.0)), "yes");
  // Trailing blanks do not count in a comparison, and neither does letter case until the setting
  // below is turned on.
  EXPECT_EQ(choose(ChoiceFn::kIfEq, T("abc "), T("ABC")), "yes");
  settings_.case_sensitive = true;
  EXPECT_EQ(choose(ChoiceFn::kIfEq, T("abc"), T("ABC")), "no");
  EXPECT_EQ(choose(ChoiceFn::kIfLt, T("abc"), T("ABD")), "yes");  // ordering always ignores case
  EXPECT_EQ(abort_code([&] { choose(ChoiceFn::kIfEq, Day(2000, 1, 1), I(5)); }), 2179);
  EXPECT_EQ(abort_code([&] { choose(ChoiceFn::kIfEq, T("5"), I(5)); }), 2179);

  // The chosen Value keeps its own type.
  FarPtr r = fn_choice(values_, ChoiceFn::kIfEq, I(1), I(1), C(1234), T("no"));
  EXPECT_EQ(type(r), kCurrency);
  EXPECT_EQ(scaled_of(r), 1234);
}

TEST_F(Functions, CharacterCodes) {
  EXPECT_EQ(text_of(fn_char(values_, I(65))), "A");
  // The code is taken modulo 256: 322 leaves 66, which is B.
  EXPECT_EQ(text_of(fn_char(values_, I(256 + 66))), "B");
  EXPECT_EQ(fn_char(values_, Null(kInteger)), values_.null_text());
  EXPECT_EQ(int_of(fn_ichar(values_, T("abc"))), 97);
  // A null text is not treated as empty here: the answer is the first byte of its marker, 255.
  EXPECT_EQ(int_of(fn_ichar(values_, Null(kText))), 255);
  EXPECT_EQ(abort_code([&] { fn_char(values_, T("A")); }), 2179);
}

TEST_F(Functions, TextPieces) {
  // The count comes before the position, and positions start at 1: three characters from the
  // second on. A count that runs past the end is cut, but a position past the end gives the null
  // text.
  EXPECT_EQ(text_of(fn_sget(values_, T("ABCDEF"), I(3), I(2))), "BCD");
  EXPECT_EQ(text_of(fn_sget(values_, T("ABC"), I(5), I(3))), "C");
  EXPECT_EQ(fn_sget(values_, T("ABC"), I(1), I(4)), values_.null_text());
  EXPECT_EQ(fn_sget(values_, T("ABC"), I(0), I(1)), values_.null_text());
  EXPECT_EQ(fn_sget(values_, T("ABC"), Null(kInteger), I(1)), values_.null_text());
  EXPECT_EQ(fn_sget(values_, Null(kText), I(1), I(1)), values_.null_text());  // its marker bytes are no characters

  // The filling repeats the first character alone, whatever follows it.
  EXPECT_EQ(text_of(fn_sfil(values_, T("xyz"), I(4))), "xxxx");
  EXPECT_EQ(fn_sfil(values_, T("x"), I(0)), values_.null_text());
  EXPECT_EQ(fn_sfil(values_, Null(kText), I(3)), values_.null_text());

  EXPECT_EQ(int_of(fn_slen(values_, T("ab  "))), 2);
  EXPECT_EQ(int_of(fn_slen(values_, Null(kText))), 0);
  EXPECT_EQ(text_of(fn_strim(values_, T("ab  "))), "ab");
  // Trimming leaves nothing of a blank text, and the result is then the null text and not an empty
  // one.
  EXPECT_EQ(fn_strim(values_, T("    ")), values_.null_text());

  EXPECT_EQ(int_of(fn_sloc(values_, T("Hello world"), T("WORLD"))), 7);
  EXPECT_EQ(int_of(fn_sloc(values_, T("abc"), T("x"))), 0);
  EXPECT_EQ(int_of(fn_sloc(values_, T("a*c"), T("*"))), 2);  // no wildcards here
  // A null text is searched as if it were empty: it is found in another null at position 1, while
  // a real character is not found in it and gives 0.
  EXPECT_EQ(int_of(fn_sloc(values_, Null(kText), Null(kText))), 1);
  EXPECT_EQ(int_of(fn_sloc(values_, Null(kText), T("a"))), 0);
  // The three blanks are found at the single blank in the middle, so the trailing blanks of the
  // text looked for need not all be present.
  EXPECT_EQ(int_of(fn_sloc(values_, T("a b"), T("   "))), 2);
  EXPECT_EQ(abort_code([&] { fn_sget(values_, T("ABC"), F(1), I(1)); }), 2179);
}

TEST_F(Functions, WritingIntoTexts) {
  // Position 6 is beyond the end of ABC, so positions 4 and 5 are filled with blanks before XY is
  // written.
  EXPECT_EQ(text_of(fn_sput(values_, T("ABC"), T("XY"), I(6))), "ABC  XY");
  EXPECT_EQ(text_of(fn_sput(values_, T("ABCDEF"), T("XY"), I(2))), "AXYDEF");
  EXPECT_EQ(text_of(fn_sput(values_, Null(kText), T("XY"), I(2))), " XY");
  EXPECT_EQ(text_of(fn_sput(values_, T("ABC"), Null(kText), I(2))), "ABC");
  EXPECT_EQ(fn_sput(values_, T("ABC"), T("X"), I(0)), values_.null_text());

  // The arguments are the source, the start and count within it, the target and the position
  // there. Three characters from position 2 are ELL, and they replace bcd in the target without
  // changing its length.
  EXPECT_EQ(text_of(fn_smove(values_, T("HELLO"), I(2), I(3), T("abcdef"), I(2))), "aELLef");
  EXPECT_EQ(text_of(fn_smove(values_, T("HELLO"), I(4), I(9), T("ab"), I(4))), "ab LO");
  EXPECT_EQ(text_of(fn_smove(values_, T("HELLO"), I(1), I(2), Null(kText), I(1))), "HE");
  // The source comes back whole when the target position is null, and the target comes back as it
  // was when the source is null. A null start, or one past the end of the source, gives the null
  // text instead.
  EXPECT_EQ(text_of(fn_smove(values_, T("HELLO"), I(1), I(2), T("ab"), Null(kInteger))), "HELLO");
  EXPECT_EQ(text_of(fn_smove(values_, Null(kText), I(1), I(2), T("ab"), I(1))), "ab");
  EXPECT_EQ(fn_smove(values_, T("HELLO"), Null(kInteger), I(2), T("ab"), I(1)), values_.null_text());
  EXPECT_EQ(fn_smove(values_, T("HELLO"), I(6), I(2), T("ab"), I(1)), values_.null_text());

  // Writing stops at the text limit.
  ASSERT_TRUE(values_.arena().allocate(0xFFF0));
  // Of XYZ written at 4099, X and Y take the last two places and Z is dropped. Position 9000 lies
  // wholly beyond the limit, yet the result still reaches 4100 characters.
  EXPECT_EQ(text_of(fn_sput(values_, T("A"), T("XYZ"), I(4099))).size(), 4100u);
  EXPECT_EQ(text_of(fn_sput(values_, T("A"), T("XYZ"), I(9000))).size(), 4100u);
}

TEST_F(Functions, CaseAndJustification) {
  // The letters after the capital are lowered, so WORLD changes too, and leading blanks are passed
  // over to find the first letter.
  EXPECT_EQ(text_of(fn_case(values_, CaseFn::kCapitalFirst, T("hello WORLD"))), "Hello world");
  EXPECT_EQ(text_of(fn_case(values_, CaseFn::kCapitalWords, T("hello WORLD"))), "Hello World");
  EXPECT_EQ(text_of(fn_case(values_, CaseFn::kCapitalFirst, T("  two words"))), "  Two words");
  // Letters outside ASCII have their case pairs as well, here the bytes 84 and 8E in hexadecimal.
  // Lowering also turns the byte FF into a blank.
  EXPECT_EQ(text_of(fn_case(values_, CaseFn::kUpper, T("abc\x84"))), "ABC\x8E");
  EXPECT_EQ(text_of(fn_case(values_, CaseFn::kLower, T("ABC\x8E\xFF"))), "abc\x84 ");
  EXPECT_EQ(fn_case(values_, CaseFn::kLower, Null(kText)), values_.null_text());

  // Of the three spare columns the odd one goes to the right. The blanks already around a text are
  // removed before it is placed, and a text longer than the width loses its end.
  EXPECT_EQ(text_of(fn_justify(values_, JustifyFn::kCentre, T("AB"), I(5))), " AB  ");
  EXPECT_EQ(text_of(fn_justify(values_, JustifyFn::kRight, T("  AB  "), I(5))), "   AB");
  EXPECT_EQ(text_of(fn_justify(values_, JustifyFn::kLeft, T("ABCDEFG"), I(3))), "ABC");
  EXPECT_EQ(text_of(fn_justify(values_, JustifyFn::kLeft, Null(kText), I(3))), "   ");
  EXPECT_EQ(fn_justify(values_, JustifyFn::kLeft, T("A"), I(0)), values_.null_text());
}

TEST_F(Functions, DisplayText) {
  FarPtr text = T("keep");
  // A text is handed back as the same value, with no copy made.
  EXPECT_EQ(fn_ctxt(values_, text), text);
  EXPECT_EQ(fn_ctxt(values_, Note("a note")), values_.null_text());
  // A null gives the null text itself and not the characters that display_text shows for a null.
  EXPECT_EQ(fn_ctxt(values_, Null(kInteger)), values_.null_text());
  EXPECT_EQ(text_of(fn_ctxt(values_, I(-45))), "-45");
  EXPECT_EQ(text_of(fn_ctxt(values_, F(123))), "123.");
  EXPECT_EQ(text_of(fn_ctxt(values_, C(123456750))), "$1,234,567.50");
  EXPECT_EQ(text_of(fn_ctxt(values_, Day(1988, 2, 29))), "02/29/88");
  EXPECT_EQ(text_of(fn_ctxt(values_, Time(13 * 3600 + 5 * 60))), "13:05:00");
}

TEST_F(Functions, DatesAndTimes) {
  EXPECT_TRUE(is_null(fn_rdate(values_, I(2), I(29), I(1989))));
  // The arguments are month, day and year. A year of 88 is taken literally and not as 1988; zero
  // and negative years are encoded by their magnitude with the BC mark set.
  FarPtr r = fn_rdate(values_, I(12), I(31), I(88));
  EXPECT_EQ(type(r), kDate);
  EXPECT_EQ(int_of(r), date_encode(88, 12, 31, false));
  EXPECT_EQ(int_of(fn_rdate(values_, I(1), I(1), I(0))), date_encode(0, 1, 1, true));
  EXPECT_EQ(int_of(fn_rdate(values_, I(1), I(1), I(-1))), date_encode(1, 1, 1, true));
  EXPECT_TRUE(is_null(fn_rdate(values_, I(1), I(1), I(10000))));
  EXPECT_TRUE(is_null(fn_rdate(values_, I(13), I(1), I(2000))));
  EXPECT_TRUE(is_null(fn_rdate(values_, I(1), I(1), I(-2'000'000'000))));
  EXPECT_TRUE(is_null(fn_rdate(values_, Null(kInteger), I(1), I(2000))));

  // The parts are added up in seconds and wrapped at a day, so 25 hours are 3600. A single part
  // may be negative as long as the total is not: 3600 - 60 + 30 is 3570.
  EXPECT_EQ(int_of(fn_rtime(values_, I(25), I(0), I(0))), 3600);
  EXPECT_EQ(int_of(fn_rtime(values_, I(1), I(-1), I(30))), 3570);
  EXPECT_TRUE(is_null(fn_rtime(values_, I(-1), I(0), I(0))));
  // The total is near 3.7 times 10 to the 12th, so it has to be formed in 64 bits before the wrap.
  EXPECT_EQ(int_of(fn_rtime(values_, I(999'999'999), I(999'999'999), I(999'999'999))),
            int32_t((999'999'999LL * 3661) % 86400));

  auto jan1900 = [&] { return Day(1900, 1, 1); };
  auto part = [&](DatePartFn fn, FarPtr d) { return fn_date_part(values_, fn, d); };
  // Weekdays count from Monday as 1 to Sunday as 7.
  EXPECT_EQ(int_of(part(DatePartFn::kWeekday, jan1900())), 1);
  EXPECT_EQ(text_of(part(DatePartFn::kWeekdayName, jan1900())), "Monday");
  EXPECT_EQ(int_of(part(DatePartFn::kWeekday, Day(2000, 1, 2))), 7);  // a Sunday
  // The number is the two-digit year times 1000 plus the day of the year: the first of February is
  // day 32, hence 88032.
  EXPECT_EQ(int_of(part(DatePartFn::kJdate, Day(1999, 12, 31))), 99365);
  EXPECT_EQ(int_of(part(DatePartFn::kJdate, Day(1988, 2, 1))), 88032);
  EXPECT_EQ(int_of(part(DatePartFn::kDay, Day(1988, 2, 29))), 29);
  EXPECT_EQ(int_of(part(DatePartFn::kMonth, Day(1988, 2, 29))), 2);
  EXPECT_EQ(text_of(part(DatePartFn::kMonthName, Day(1988, 9, 1))), "September");
  // From 1900 on the year counts from 1900, so 2001 is 101, while 1850 stays whole. A date picture
  // with a four-digit year, as set below, makes the full year come back.
  EXPECT_EQ(int_of(part(DatePartFn::kYear, Day(1988, 2, 29))), 88);
  EXPECT_EQ(int_of(part(DatePartFn::kYear, Day(2001, 1, 1))), 101);
  EXPECT_EQ(int_of(part(DatePartFn::kYear, Day(1850, 1, 1))), 1850);
  settings_.date_format = "DD.MM.yyyy";
  EXPECT_EQ(int_of(part(DatePartFn::kYear, Day(1988, 2, 29))), 1988);
  EXPECT_EQ(type(part(DatePartFn::kMonthName, Null(kDate))), kText);
  EXPECT_TRUE(is_null(part(DatePartFn::kDay, Null(kDate))));
  EXPECT_EQ(abort_code([&] { part(DatePartFn::kDay, I(5)); }), 2179);

  EXPECT_EQ(int_of(fn_time_part(values_, TimePartFn::kHour, Time(3600))), 1);
  EXPECT_EQ(int_of(fn_time_part(values_, TimePartFn::kMinute, Time(3725))), 2);
  EXPECT_EQ(int_of(fn_time_part(values_, TimePartFn::kSecond, Time(3725))), 5);
  EXPECT_EQ(abort_code([&] { fn_time_part(values_, TimePartFn::kHour, Day(2000, 1, 1)); }), 2179);
}

TEST_F(Functions, FinancialServices) {
  // Two payments of 100 at 10 percent come to 110 + 100, or 210.00. The next call discounts 121.00
  // over two periods, divides it by 1.21 and gets 100.00.
  FarPtr r = fn_financial_amount(values_, Financial1::kFv1, I(100), F(0.1), I(2));
  EXPECT_EQ(type(r), kCurrency);
  EXPECT_EQ(scaled_of(r), 21000);
  r = fn_financial_amount(values_, Financial1::kPv2, C(12100), F(0.1), I(2));
  EXPECT_EQ(scaled_of(r), 10000);
  EXPECT_TRUE(is_null(fn_financial_amount(values_, Financial1::kPmt1, I(0), I(12), I(1000))));
  EXPECT_TRUE(is_null(fn_financial_amount(values_, Financial1::kFv2, Null(kDouble), I(12), I(1000))));

  // The growth from 100 to 121 over two periods is the square root of 1.21 less 1, or 0.1. With
  // the amounts exchanged the rate would be negative, and the result is a null DOUBLE.
  r = fn_financial_rate_term(values_, Financial2::kRate1, I(121), I(100), I(2));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_NEAR(double_of(r), 0.1, 1e-12);
  r = fn_financial_rate_term(values_, Financial2::kRate1, I(100), I(121), I(2));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_TRUE(is_null(r));
  // The term is a whole number of periods in an INTEGER: 100 grows to 121 in two at 10 percent.
  // The type stays INTEGER when a null argument makes the result null.
  r = fn_financial_rate_term(values_, Financial2::kTerm1, I(100), F(0.1), I(121));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 2);
  r = fn_financial_rate_term(values_, Financial2::kTerm2, Null(kInteger), F(0.1), I(121));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_TRUE(is_null(r));
  EXPECT_EQ(abort_code([&] { fn_financial_amount(values_, Financial1::kFv1, T("100"), F(0.1), I(2)); }), 2179);
  EXPECT_EQ(abort_code([&] { fn_financial_rate_term(values_, Financial2::kRate2, Day(2000, 1, 1), F(0.1), I(2)); }),
            2179);
}

}  // namespace
}  // namespace marlin::testing
