/*
 * Exercises the arithmetic, join and negate operators on temporary values. A case builds its
 * operands in the fixture's value space, passes them to an operator and reads the type, null state
 * and payload of the FarPtr that comes back. A result that cannot be held is a null of the result
 * type, while a refused operand type raises AbortEvaluation, seen here as code 2179. op_add and
 * op_join release their operands, so later calls need new ones.
 */
#include "values/operators.h"

#include <string>

#include "tests/values/operator_fixture.h"

namespace marlin::testing {
namespace {

class Operators : public OperatorTest {};

TEST_F(Operators, IntegerSumsStayInRangeOrBecomeNull) {
  // INTEGER holds at most 999'999'999 in magnitude, so 999'999'998 + 1 is the last sum that fits,
  // and one step more on either side is null.
  FarPtr r = op_add(values_, I(999'999'998), I(1));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 999'999'999);
  EXPECT_TRUE(is_null(op_add(values_, I(999'999'999), I(1))));
  EXPECT_TRUE(is_null(op_subtract(values_, I(-999'999'999), I(1))));
  // The null INTEGER is not 2147483647 plus something.
  r = op_add(values_, Null(kInteger), I(0));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_TRUE(is_null(r));

  settings_.int_overflow_to_double = true;
  r = op_add(values_, I(999'999'999), I(999'999'999));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 1'999'999'998.0);
}

TEST_F(Operators, DatesAndTimesMoveWithinTheirRanges) {
  FarPtr r = op_add(values_, Day(1988, 2, 28), I(1));
  EXPECT_EQ(type(r), kDate);
  EXPECT_EQ(int_of(r), 2'186'766);  // 29 February 1988
  r = op_add(values_, I(1), Day(1988, 2, 28));
  EXPECT_EQ(int_of(r), 2'186'766);
  // Day numbers run from 1 to 5'113'029 (31 December 9999), so one step past either end is null.
  EXPECT_TRUE(is_null(op_subtract(values_, values_.new_date(1), I(1))));
  EXPECT_TRUE(is_null(op_add(values_, values_.new_date(5'113'029), I(1))));

  r = op_subtract(values_, Day(2000, 1, 1), Day(1999, 12, 1));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 31);

  // Adding to a time wraps at midnight: 86'399 + 1 is 86'400, which becomes 0, and 3600 + 259'205
  // loses three whole days and leaves 3605. Subtracting below 0 does not wrap but gives null.
  r = op_add(values_, Time(86'399), I(1));
  EXPECT_EQ(type(r), kTime);
  EXPECT_EQ(int_of(r), 0);
  r = op_add(values_, Time(3600), I(86'400 * 3 + 5));
  EXPECT_EQ(int_of(r), 3605);
  EXPECT_TRUE(is_null(op_subtract(values_, Time(0), I(1))));
  r = op_subtract(values_, Time(100), Time(40));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), 60);
}

TEST_F(Operators, CurrencyDigitsCarryAndStopAtTheLimit) {
  // Amounts are scaled integers kept as four words of four decimal digits. In the first case
  // 999'999 is the words 9999 and 99, so adding 1 clears the low word and carries to make 100
  // above it.
  struct Case { int64_t a, b; bool subtract; int64_t want; };
  const Case cases[] = {
      {999'999, 1, false, 1'000'000},            // carries through two digit words
      {1'0000'0000, -1, false, 9999'9999},       // signs mix: borrows downwards
      {-5, 12, false, 7},
      {5, 12, true, -7},
      {-9999'9999'9999'9999, -0, false, -9999'9999'9999'9999},
      {1234'5678'9012, 8765'4321'0988, false, 1'0000'0000'0000},
  };
  for (const Case& c : cases) {
    FarPtr r = c.subtract ? op_subtract(values_, C(c.a), C(c.b)) : op_add(values_, C(c.a), C(c.b));
    ASSERT_EQ(type(r), kCurrency);
    EXPECT_EQ(scaled_of(r), c.want) << c.a << (c.subtract ? " - " : " + ") << c.b;
  }
  // A carry out of the fourth digit word is the null CURRENCY.
  EXPECT_TRUE(is_null(op_add(values_, C(9999'9999'9999'9999), C(1))));
  EXPECT_TRUE(is_null(op_subtract(values_, C(-9999'9999'9999'9999), C(1))));
  EXPECT_TRUE(is_null(op_add(values_, C(5), values_.null_value(kCurrency))));
  EXPECT_TRUE(is_null(op_subtract(values_, values_.null_value(kCurrency), C(5))));

  // Other operands become digits at the current decimals first.
  FarPtr r = op_add(values_, C(150), I(2));
  EXPECT_EQ(type(r), kCurrency);
  // At two decimals the INTEGER 2 is 200 cents, so 150 + 200 is 350; below, 0.125 is 12.5 cents
  // and rounds to 13.
  EXPECT_EQ(scaled_of(r), 350);
  r = op_add(values_, F(0.125), C(0));
  EXPECT_EQ(scaled_of(r), 13);
}

TEST_F(Operators, MultiplicativeKindsAndResults) {
  // A product past the INTEGER range becomes DOUBLE even without int_overflow_to_double, unlike a
  // sum, which becomes null.
  FarPtr r = op_multiplicative(values_, MulOp::kMultiply, I(500'000'000), I(3));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 1.5e9);
  r = op_multiplicative(values_, MulOp::kMultiply, I(-30'000), I(30'000));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), -900'000'000);
  r = op_multiplicative(values_, MulOp::kDivide, I(7), I(2));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 3.5);
  r = op_multiplicative(values_, MulOp::kPercent, I(50), I(3));
  EXPECT_EQ(double_of(r), 1.5);
  EXPECT_TRUE(is_null(op_multiplicative(values_, MulOp::kDivide, F(1), I(0))));
  EXPECT_TRUE(is_null(op_multiplicative(values_, MulOp::kMultiply, F(1e300), F(1e300))));
  // The operation decides the type of a null result: multiplying integers gives a null INTEGER,
  // dividing them a null DOUBLE, just as 7 / 2 gives a DOUBLE above.
  r = op_multiplicative(values_, MulOp::kMultiply, Null(kInteger), I(2));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_TRUE(is_null(r));
  r = op_multiplicative(values_, MulOp::kDivide, Null(kInteger), I(2));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_TRUE(is_null(r));

  // CURRENCY kind: amounts become digits again; CURRENCY / CURRENCY is a ratio.
  r = op_multiplicative(values_, MulOp::kMultiply, C(1050), I(3));
  EXPECT_EQ(type(r), kCurrency);
  EXPECT_EQ(scaled_of(r), 3150);
  r = op_multiplicative(values_, MulOp::kDivide, C(1000), I(3));
  EXPECT_EQ(scaled_of(r), 333);
  r = op_multiplicative(values_, MulOp::kDivide, C(1000), C(400));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 2.5);
  r = op_multiplicative(values_, MulOp::kDivide, C(1000), I(0));
  EXPECT_EQ(type(r), kCurrency);
  EXPECT_TRUE(is_null(r));
  r = op_multiplicative(values_, MulOp::kPercent, C(20000), I(15));
  EXPECT_EQ(scaled_of(r), 3000);
  EXPECT_TRUE(is_null(op_multiplicative(values_, MulOp::kMultiply, C(1000'0000'0000'0000), I(100))));
  EXPECT_EQ(abort_code([&] { op_multiplicative(values_, MulOp::kPower, C(100), I(2)); }), 2179);
}

TEST_F(Operators, Powers) {
  struct Case { double a, b; bool null; double want; };
  // Null is expected for a zero base with a zero or negative exponent, for a negative base with a
  // fractional exponent, and for 10 ^ 400, which a double cannot hold.
  const Case cases[] = {{0, 0, true, 0}, {0, -1, true, 0}, {-8, 0.5, true, 0}, {-8, 3, false, -512},
                        {2, 10, false, 1024}, {10, 400, true, 0}, {4, 0.5, false, 2}};
  for (const Case& c : cases) {
    FarPtr r = op_multiplicative(values_, MulOp::kPower, F(c.a), F(c.b));
    ASSERT_EQ(type(r), kDouble);
    EXPECT_EQ(is_null(r), c.null) << c.a << " ^ " << c.b;
    if (!c.null) EXPECT_EQ(double_of(r), c.want);
  }
  FarPtr r = op_multiplicative(values_, MulOp::kPower, I(2), I(3));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 8);
}

TEST_F(Operators, JoiningTexts) {
  struct Case { const char* left; const char* right; bool blank; const char* want; };
  // A nullptr stands for a null operand, TEXT on the left and NOTE on the right. op_join puts one
  // blank between the sides even when one is null; a right side of blanks adds nothing after it.
  // op_add keeps the left side's own trailing blank.
  const Case cases[] = {
      {"ABC", nullptr, false, "ABC"}, {"A", "B", true, "A B"},   {"A", nullptr, true, "A "},
      {nullptr, "B", true, " B"},     {"ABC", "   ", true, "ABC "}, {"AB ", "C", false, "AB C"},
  };
  for (const Case& c : cases) {
    FarPtr l = c.left ? T(c.left) : Null(kText);
    FarPtr r = c.right ? T(c.right) : Null(kNote);
    FarPtr out = c.blank ? op_join(values_, l, r) : op_add(values_, l, r);
    EXPECT_EQ(type(out), kText);
    EXPECT_EQ(text_of(out), c.want) << (c.left ? c.left : "null") << " / " << (c.right ? c.right : "null");
  }
  EXPECT_EQ(op_add(values_, Null(kText), Null(kText)), values_.null_text());
  EXPECT_EQ(op_join(values_, Null(kText), T("  ")), values_.null_text());
  EXPECT_EQ(text_of(op_add(values_, Note("NO"), T("TE"))), "NOTE");

  // The result never passes 4100 characters.
  ASSERT_TRUE(values_.arena().allocate(0xFFF0));
  // The arena was enlarged because the fixture's 4000 bytes cannot hold these texts. Joining
  // spends the one remaining character on the blank, so neither Y nor Z appears; op_add has room
  // for the Y.
  std::string long_text(4099, 'x');
  EXPECT_EQ(text_of(op_join(values_, T(long_text), T("YZ"))).size(), 4100u);
  EXPECT_EQ(text_of(op_add(values_, T(long_text), T("YZ"))), long_text + "Y");
}

TEST_F(Operators, RefusedTypesAreTypeErrorsEvenWhenNull) {
  EXPECT_EQ(abort_code([&] { op_add(values_, T("1"), I(1)); }), 2179);
  // Types are checked before nulls: the other way round, this would be a null result and no abort.
  EXPECT_EQ(abort_code([&] { op_add(values_, Null(kText), Null(kInteger)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_add(values_, Day(2000, 1, 1), Day(2000, 1, 1)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_subtract(values_, I(1), Day(2000, 1, 1)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_subtract(values_, T("A"), T("B")); }), 2179);
  EXPECT_EQ(abort_code([&] { op_add(values_, Time(1), Day(2000, 1, 1)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_multiplicative(values_, MulOp::kMultiply, Day(2000, 1, 1), I(2)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_join(values_, T("A"), I(1)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_negate(values_, Day(2000, 1, 1)); }), 2179);
  EXPECT_EQ(abort_code([&] { op_negate(values_, T("5")); }), 2179);
}

TEST_F(Operators, UnaryMinusKeepsTheType) {
  FarPtr r = op_negate(values_, I(5));
  EXPECT_EQ(type(r), kInteger);
  EXPECT_EQ(int_of(r), -5);
  r = op_negate(values_, R(1.5f));
  EXPECT_EQ(type(r), kReal);
  EXPECT_EQ(values_.read_real(r), -1.5f);
  r = op_negate(values_, C(12345));
  EXPECT_EQ(type(r), kCurrency);
  EXPECT_EQ(scaled_of(r), -12345);
  r = op_negate(values_, F(2.5));
  EXPECT_EQ(double_of(r), -2.5);
  // A null must be recognised before negating: minus 2147483647 is no longer the null marker and
  // would read as a value.
  for (TypeCode t : {kInteger, kReal, kCurrency, kDouble}) {
    r = op_negate(values_, Null(t));
    EXPECT_EQ(type(r), t);
    EXPECT_TRUE(is_null(r));
  }
}

// Payloads outside the INTEGER range (a damaged row, an INTEGER slot copied
// from elsewhere) go through every operation without signed overflow.
TEST_F(Operators, DamagedIntegerPayloadsNeverOverflow) {
  // Writes the bits straight into an INTEGER payload, so that values beyond the limit can be made.
  // 0x80000000 is -2147483648, whose negative does not fit 32 bits.
  auto raw = [&](uint32_t bits) {
    uint8_t b[4];
    put_le32(b, bits);
    return values_.new_value(kInteger, b);
  };
  EXPECT_TRUE(is_null(op_negate(values_, raw(0x80000000))));
  EXPECT_TRUE(is_null(op_add(values_, raw(0x80000000), raw(0x80000000))));
  EXPECT_TRUE(is_null(op_subtract(values_, raw(0x80000000), I(1))));
  FarPtr r = op_multiplicative(values_, MulOp::kMultiply, raw(0x80000000), raw(0x80000000));
  EXPECT_EQ(type(r), kDouble);
  EXPECT_EQ(double_of(r), 4611686018427387904.0);
  EXPECT_TRUE(is_null(op_add(values_, Time(0x7FFFFFF0), I(0x7FFFFFF0))));
}

TEST_F(Operators, OperandsAreReleasedBeforeTheResultIsMade) {
  FarPtr a = I(2);
  FarPtr b = I(3);
  ASSERT_EQ(values_.arena().count(), 2);
  // The arena gives back only its most recent value, so b must go before a; then both are gone and
  // the new value lands at a's address.
  FarPtr sum = op_add(values_, a, b);
  EXPECT_EQ(values_.arena().count(), 1);
  EXPECT_EQ(sum, a);  // the result took the left operand's place
  EXPECT_EQ(int_of(sum), 5);

  FarPtr hello = T("HELLO");
  FarPtr world = T("WORLD");
  FarPtr joined = op_join(values_, hello, world);
  EXPECT_EQ(text_of(joined), "HELLO WORLD");
  EXPECT_EQ(values_.arena().count(), 2);
}

}  // namespace
}  // namespace marlin::testing
