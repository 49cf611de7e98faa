#pragma once
// The financial formulas over doubles. Each gives nothing where its result is
// null: a guard condition fails, a power fails, or the result is not finite.
// Turning amounts into CURRENCY digits is the caller's work.
#include <cstdint>
#include <optional>

namespace marlin {

// Selectors of the two financial families, in instruction order.
enum class Financial1 : uint8_t { kFv1 = 0, kFv2, kPv1, kPv2, kPmt1, kPmt2 };
enum class Financial2 : uint8_t { kRate1 = 0, kRate2, kRate3, kTerm1, kTerm2, kTerm3 };

// The fixed-point searches of RATE2 and RATE3 give up (null) after this many
// steps; near a rate of 0 the steps shrink slowly, so the limit is generous.
inline constexpr int kRateIterationLimit = 100'000;

// FV1 (P, r, n), FV2 (V, r, n), PV1 (P, r, n), PV2 (F, r, n), PMT1 (r, n, V),
// PMT2 (r, n, F): the amount, in the order the arguments are written.
std::optional<double> financial_amount(Financial1 which, double a, double b, double c);

// RATE1 (F, V, n), RATE2 (F, P, n), RATE3 (V, P, n): the rate per period.
std::optional<double> financial_rate(Financial2 which, double a, double b, double c);

// TERM1 (V, r, F), TERM2 (P, r, F), TERM3 (P, r, V): the number of periods,
// rounded, inside the INTEGER range.
std::optional<int32_t> financial_term(Financial2 which, double a, double b, double c);

}  // namespace marlin
