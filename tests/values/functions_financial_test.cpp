/*
 * Checks arithmetic on plain doubles, where an empty optional reports a result that cannot be
 * given. Rounding and power rules come first, then annuity and compound-interest amounts, and
 * finally the rates and terms that invert those amounts. Several expected values are computed from
 * the formula in the test, so the inverse functions must lead back to the inputs.
 */
#include "values/functions_financial.h"

#include <gtest/gtest.h>

#include <cmath>

#include "values/operators_numeric.h"

namespace marlin {
namespace {

// Halves round away from zero on both sides. The integer range ends at 999,999,999 and applies to
// the rounded result: 999999999.4 still fits, 1e9 does not. A negative base needs a whole
// exponent, and zero to the power zero is refused, although std::pow would return 1.
TEST(Numeric, RoundingAndPowerRules) {
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(-0.7), -1);
  EXPECT_EQ(round_half_away(2.49), 2);
  EXPECT_EQ(round_to_integer(1e9), std::nullopt);
  EXPECT_EQ(round_to_integer(999999999.4), 999999999);
  EXPECT_EQ(truncate_to_integer(-2.7), -2);
  EXPECT_EQ(truncate_to_integer(NAN), std::nullopt);

  EXPECT_EQ(value_power(0, 0), std::nullopt);
  EXPECT_EQ(value_power(0, -1), std::nullopt);
  EXPECT_EQ(value_power(-8, 0.5), std::nullopt);
  EXPECT_EQ(value_power(-8, 3), -512);
  EXPECT_EQ(value_power(0, 2), 0);
  EXPECT_EQ(value_power(10, 400), std::nullopt);  // beyond the double range
}

TEST(Financial, AmountsOfTheFirstGroup) {
  // ASSERT_TRUE returns from the lambda, so an empty result is never dereferenced and the
  // remaining cases still run.
  auto near = [](std::optional<double> got, double want) {
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, want, 1e-9);
  };
  near(financial_amount(Financial1::kFv1, 100, 0.1, 2), 210);
  near(financial_amount(Financial1::kFv2, 100, 0.1, 2), 121);
  near(financial_amount(Financial1::kPv1, 210, 0.1, 2), 210 * (1 - 1 / 1.21) / 0.1);
  near(financial_amount(Financial1::kPv2, 121, 0.1, 2), 100);
  near(financial_amount(Financial1::kPmt1, 0.1, 2, 100), 100 * 0.1 / (1 - 1 / 1.21));
  near(financial_amount(Financial1::kPmt2, 0.1, 2, 210), 100);
  EXPECT_FALSE(financial_amount(Financial1::kFv1, 100, 0, 2));     // rate 0
  EXPECT_FALSE(financial_amount(Financial1::kPv1, 100, 0, 2));
  EXPECT_FALSE(financial_amount(Financial1::kPmt1, 0, 12, 1000));  // (1 + 0)^-12 = 1
  EXPECT_FALSE(financial_amount(Financial1::kPmt2, 0.1, 0, 1000)); // no periods
  EXPECT_FALSE(financial_amount(Financial1::kPv2, 100, -1, 2));    // (1 - 1)^2 = 0
}

TEST(Financial, RatesAndTerms) {
  EXPECT_NEAR(*financial_rate(Financial2::kRate1, 121, 100, 2), 0.1, 1e-12);
  EXPECT_FALSE(financial_rate(Financial2::kRate1, 100, 121, 2));  // negative rate
  EXPECT_FALSE(financial_rate(Financial2::kRate1, 100, 0, 2));

  // FV1(100, 0.05, 10) is 1257.79; RATE2 finds the 5% back, RATE3 likewise
  // from the present value of the same annuity.
  double fv = 100 * (std::pow(1.05, 10) - 1) / 0.05;
  double pv = 100 * (1 - std::pow(1.05, -10)) / 0.05;
  // The tolerance is wider than for kRate1, which is a plain root: sqrt(1.21) - 1 = 0.1. An
  // annuity rate over ten periods has to be approximated.
  EXPECT_NEAR(*financial_rate(Financial2::kRate2, fv, 100, 10), 0.05, 1e-5);
  EXPECT_NEAR(*financial_rate(Financial2::kRate3, pv, 100, 10), 0.05, 1e-5);
  EXPECT_FALSE(financial_rate(Financial2::kRate2, 900, 100, 10));  // P * n >= F
  EXPECT_FALSE(financial_rate(Financial2::kRate3, 1100, 100, 10)); // P * n <= V
  EXPECT_FALSE(financial_rate(Financial2::kRate2, fv, 100, 1));    // n must exceed 1

  // Terms come back as whole numbers: ln(1.21) / ln(1.1) gives 2.
  EXPECT_EQ(financial_term(Financial2::kTerm1, 100, 0.1, 121), 2);
  EXPECT_EQ(financial_term(Financial2::kTerm2, 100, 0.05, fv), 10);
  EXPECT_EQ(financial_term(Financial2::kTerm3, 100, 0.05, pv), 10);
  EXPECT_FALSE(financial_term(Financial2::kTerm1, 100, 0, 121));
  EXPECT_FALSE(financial_term(Financial2::kTerm1, 121, 0.1, 100));   // -2 periods
  EXPECT_FALSE(financial_term(Financial2::kTerm2, 0, 0.1, 100));     // no payment
  EXPECT_FALSE(financial_term(Financial2::kTerm3, 10, 0.1, 100));    // r * V = P
  EXPECT_FALSE(financial_term(Financial2::kTerm3, 10, 0.1, 200));    // payment never repays
  EXPECT_FALSE(financial_term(Financial2::kTerm1, 1, 1e-12, 1e300)); // beyond the INTEGER range
}

}  // namespace
}  // namespace marlin
