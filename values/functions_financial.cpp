/*
 * Computes compound-interest amounts, rates and period counts, first over plain doubles and then
 * as services over Values. A service hands its three references to financial_args, which releases
 * them, checks their types and converts them. The selector then picks a formula, and a last step
 * stores the number as CURRENCY, DOUBLE or INTEGER. An empty optional means "no result" all the
 * way up and becomes the null of the result type, so the formulas need no knowledge of Values. No
 * state is kept between calls.
 */
#include "values/functions_financial.h"

#include <cmath>

#include "values/functions.h"
#include "values/operators_numeric.h"
#include "values/operators_support.h"
#include "values/value.h"

namespace marlin {
namespace {

// Callers pass negative periods to get the discount factor instead of the growth factor.
std::optional<double> growth(double rate, double periods) { return value_power(1 + rate, periods); }

// Payments of 100 at rate 0.1 over 2 periods: the factor is 1.21, so 100 * 0.21 / 0.1 = 210. The
// rate is a divisor, hence the guard for 0.
std::optional<double> fv1(double payment, double rate, double periods) {
  if (rate == 0) return std::nullopt;
  auto g = growth(rate, periods);
  if (!g) return std::nullopt;
  return finite_or_null(payment * (*g - 1) / rate);
}

std::optional<double> fv2(double present, double rate, double periods) {
  auto g = growth(rate, periods);
  if (!g) return std::nullopt;
  return finite_or_null(present * *g);
}

// The same payments valued at the start: 1.1^-2 is about 0.8264, so 100 * 0.1736 / 0.1 is about
// 173.55.
std::optional<double> pv1(double payment, double rate, double periods) {
  if (rate == 0) return std::nullopt;
  auto g = growth(rate, -periods);
  if (!g) return std::nullopt;
  return finite_or_null(payment * (1 - *g) / rate);
}

std::optional<double> pv2(double future, double rate, double periods) {
  auto g = growth(rate, periods);
  if (!g || *g == 0) return std::nullopt;
  return finite_or_null(future / *g);
}

std::optional<double> pmt1(double rate, double periods, double present) {
  if (periods == 0) return std::nullopt;
  auto g = growth(rate, -periods);
  // A factor of exactly 1 would make the divisor 0. This covers a rate of 0 and rates too small to
  // change 1 + rate.
  if (!g || *g == 1) return std::nullopt;
  return finite_or_null(present * rate / (1 - *g));
}

std::optional<double> pmt2(double rate, double periods, double future) {
  if (periods == 0) return std::nullopt;
  auto g = growth(rate, periods);
  if (!g || *g == 1) return std::nullopt;
  return finite_or_null(future * rate / (*g - 1));
}

// 100 growing to 121 in 2 periods: 1.21^(1/2) - 1 = 0.1. A loss comes out negative here and is
// turned into null by financial_rate.
std::optional<double> rate1(double future, double present, double periods) {
  if (present == 0 || periods == 0) return std::nullopt;
  auto g = value_power(future / present, 1 / periods);
  if (!g) return std::nullopt;
  return finite_or_null(*g - 1);
}

// Fixed-point search from 0.005; the result is the rate from which the last,
// small enough, step was taken.
template <typename Step>
std::optional<double> iterate_rate(Step step) {
  double r = 0.005;
  for (int i = 0; i < kRateIterationLimit; ++i) {
    std::optional<double> next = step(r);
    if (!next) return std::nullopt;
    if (std::fabs(*next - r) < 1e-8) return r;
    r = *next;
  }
  return std::nullopt;
}

std::optional<double> rate2(double future, double payment, double periods) {
  // The payments must sum to less than the future amount, so that interest has to make up the
  // rest. Written as a negated conjunction, the test also refuses NaN.
  if (!(future > 0 && payment > 0 && periods > 1 && payment * periods < future)) return std::nullopt;
  return iterate_rate([&](double r) -> std::optional<double> {
    // Solves F = P * ((1 + r)^n - 1) / r for the r inside the power. With F = 210, P = 100, n = 2,
    // the rate 0.1 reproduces itself: 2.1 * 0.1 + 1 = 1.21, whose square root less 1 is 0.1.
    double inner = future / payment * r + 1;
    if (!(inner > 0)) return std::nullopt;
    return finite_or_null(std::exp(std::log(inner) / periods) - 1);
  });
}

std::optional<double> rate3(double present, double payment, double periods) {
  if (!(present > 0 && payment > 0 && periods > 1 && payment * periods > present)) return std::nullopt;
  return iterate_rate([&](double r) -> std::optional<double> {
    auto s = growth(r, periods);
    if (!s || *s == 0) return std::nullopt;
    return finite_or_null(payment / present * (1 - 1 / *s));
  });
}

// ln(x) / ln(1 + rate) rounded, for x > 0 and rate > 0.
std::optional<int32_t> periods_for(double x, double rate) {
  // TERM3 reaches this with a negative x when the interest on V exceeds the payment, so that the
  // debt never ends.
  if (!(x > 0)) return std::nullopt;
  auto t = finite_or_null(std::log(x) / std::log(1 + rate));
  if (!t) return std::nullopt;
  double rounded = round_half_away(*t);
  // Counts of 10^9 and more do not fit an INTEGER: they are null as well.
  if (rounded < 0 || rounded >= double(kIntegerHigh)) return std::nullopt;
  return int32_t(rounded);
}

}  // namespace

std::optional<double> financial_amount(Financial1 which, double a, double b, double c) {
  switch (which) {
    case Financial1::kFv1: return fv1(a, b, c);
    case Financial1::kFv2: return fv2(a, b, c);
    case Financial1::kPv1: return pv1(a, b, c);
    case Financial1::kPv2: return pv2(a, b, c);
    case Financial1::kPmt1: return pmt1(a, b, c);
    case Financial1::kPmt2: return pmt2(a, b, c);
  }
  return std::nullopt;
}

std::optional<double> financial_rate(Financial2 which, double a, double b, double c) {
  std::optional<double> r;
  switch (which) {
    case Financial2::kRate1: r = rate1(a, b, c); break;
    case Financial2::kRate2: r = rate2(a, b, c); break;
    case Financial2::kRate3: r = rate3(a, b, c); break;
    default: return std::nullopt;
  }
  if (r && *r < 0) return std::nullopt;
  return r;
}

std::optional<int32_t> financial_term(Financial2 which, double a, double b, double c) {
  switch (which) {
    case Financial2::kTerm1:  // V, r, F
      if (!(a > 0 && b > 0 && c > 0)) return std::nullopt;
      // 100 at 0.1 up to 121: ln(1.21) / ln(1.1) = 2 periods. A target well below the start gives
      // a negative count, which periods_for refuses.
      return periods_for(c / a, b);
    case Financial2::kTerm2:  // P, r, F
      if (!(b > 0 && a >= 0 && c > 0) || a == 0) return std::nullopt;  // P = 0: an infinite count
      return periods_for(c * b / a + 1, b);
    case Financial2::kTerm3:  // P, r, V
      if (!(b > 0 && a > 0) || b * c == a) return std::nullopt;
      return periods_for(a / (a - b * c), b);
    default: return std::nullopt;
  }
}

}  // namespace marlin

// --- the services over Values ---

namespace marlin {
namespace {

// The three arguments as doubles; each INTEGER, REAL, CURRENCY or DOUBLE.
// False when one of them is null.
bool financial_args(ValueSpace& vs, FarPtr a, FarPtr b, FarPtr c, double out[3]) {
  release_operands(vs, {c, b, a});
  Operand ops[3] = {read_operand(vs, a), read_operand(vs, b), read_operand(vs, c)};
  // All three types are checked before any null is looked at, so a wrong type stays an error even
  // beside a null argument.
  for (const Operand& op : ops)
    if (!val_is_numeric(op.type)) type_error();
  for (const Operand& op : ops)
    if (op.null) return false;
  for (int k = 0; k < 3; ++k) out[k] = operand_double(vs, ops[k]);
  return true;
}

}  // namespace

FarPtr fn_financial_amount(ValueSpace& vs, Financial1 fn, FarPtr a, FarPtr b, FarPtr c) {
  double x[3];
  if (!financial_args(vs, a, b, c, x)) return vs.null_value(kCurrency);
  std::optional<double> amount = financial_amount(fn, x[0], x[1], x[2]);
  if (!amount) return vs.null_value(kCurrency);
  return vs.currency_result(double_to_currency(*amount, vs.settings().currency_decimals));
}

FarPtr fn_financial_rate_term(ValueSpace& vs, Financial2 fn, FarPtr a, FarPtr b, FarPtr c) {
  // Settled before the arguments are read, because a null argument already needs the right type of
  // null.
  bool term = fn == Financial2::kTerm1 || fn == Financial2::kTerm2 || fn == Financial2::kTerm3;
  double x[3];
  if (!financial_args(vs, a, b, c, x)) return vs.null_value(term ? kInteger : kDouble);
  if (term) {
    std::optional<int32_t> n = financial_term(fn, x[0], x[1], x[2]);
    return n ? vs.new_integer(*n) : vs.null_value(kInteger);
  }
  std::optional<double> r = financial_rate(fn, x[0], x[1], x[2]);
  return r ? vs.new_double(*r) : vs.null_value(kDouble);
}

}  // namespace marlin
