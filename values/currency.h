#pragma once
// CURRENCY payloads: four signed 16-bit base-10000 digit words w0..w3 (w0
// least significant), each in -9999..9999 and all of one sign. They denote the
// integer N = w0 + w1*10^4 + w2*10^8 + w3*10^12 (|N| < 10^16) and the amount
// N / 10^D, where D is the currency-decimals setting at the time of use: the
// digits do not record D.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace marlin {

struct CurrencyDigits {
  std::array<int16_t, 4> w{};  // w[0] least significant
  constexpr bool operator==(const CurrencyDigits&) const = default;
};

inline constexpr int64_t kCurrencyLimit = 10'000'000'000'000'000;  // 10^16
// Decimals beyond 16 would put every amount out of range; conversions and
// parsing work with at most this many (the setting keeps its own value).
inline constexpr int kMaxCurrencyDecimals = 16;
constexpr int effective_currency_decimals(int decimals) {
  return decimals < 0 ? 0 : (decimals > kMaxCurrencyDecimals ? kMaxCurrencyDecimals : decimals);
}

// N from the digits (no range check; each word taken as signed).
int64_t currency_scaled(const CurrencyDigits& d);
// The digits of N; nothing when |N| >= 10^16.
std::optional<CurrencyDigits> currency_from_scaled(int64_t n);

// The amount as a double (N / 10^D), passed through val_fix_double; nothing
// when that makes it the null DOUBLE.
std::optional<double> currency_to_double(const CurrencyDigits& d, int decimals);
// The nearest digits of x at D decimals (half rounds away from zero); nothing
// (the null CURRENCY) when |x| * 10^D reaches 10^16 or x is not finite.
std::optional<CurrencyDigits> double_to_currency(double x, int decimals);
// INTEGER to CURRENCY: exact 32-bit work for small values and D <= 2, else
// through double_to_currency.
std::optional<CurrencyDigits> integer_to_currency(int32_t v, int decimals);

// Payload bytes (8, little-endian words) both ways. Reading does not check the
// marker: test for null first.
CurrencyDigits read_currency(std::span<const uint8_t> payload);
void write_currency(std::span<uint8_t> payload, const CurrencyDigits& d);

}  // namespace marlin
