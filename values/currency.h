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
inline int64_t currency_scaled(const CurrencyDigits& d) {
  return int64_t(d.w[0]) + int64_t(d.w[1]) * 10'000 + int64_t(d.w[2]) * 100'000'000 +
         int64_t(d.w[3]) * 1'000'000'000'000;
}
// The digits of N for |N| < 10^16 (the caller has tested that): two halves
// of eight decimal digits, each split into two words.
inline CurrencyDigits currency_digits_in_range(int64_t n) {
  const bool negative = n < 0;
  const uint64_t m = negative ? 0 - uint64_t(n) : uint64_t(n);
  const uint32_t high = uint32_t(m / 100'000'000), low = uint32_t(m % 100'000'000);
  const int32_t sign = negative ? -1 : 1;
  return CurrencyDigits{{int16_t(sign * int32_t(low % 10'000)), int16_t(sign * int32_t(low / 10'000)),
                         int16_t(sign * int32_t(high % 10'000)), int16_t(sign * int32_t(high / 10'000))}};
}
// The digits of N; nothing when |N| >= 10^16.
inline std::optional<CurrencyDigits> currency_from_scaled(int64_t n) {
  if (n <= -kCurrencyLimit || n >= kCurrencyLimit) return std::nullopt;
  return currency_digits_in_range(n);
}

// The amount as a double (N / 10^D), passed through val_fix_double; nothing
// when that makes it the null DOUBLE.
std::optional<double> currency_to_double(const CurrencyDigits& d, int decimals);
// The nearest digits of x at D decimals (half rounds away from zero); nothing
// (the null CURRENCY) when |x| * 10^D reaches 10^16 or x is not finite.
std::optional<CurrencyDigits> double_to_currency(double x, int decimals);
// INTEGER to CURRENCY: exact 32-bit work for small values and D <= 2, else
// through double_to_currency.
std::optional<CurrencyDigits> integer_to_currency(int32_t v, int decimals);

// The payload's 8 bytes as one little-endian number (w0 in the low 16 bits)
// and back.
inline uint64_t currency_words(const CurrencyDigits& d) {
  return uint64_t(uint16_t(d.w[0])) | uint64_t(uint16_t(d.w[1])) << 16 | uint64_t(uint16_t(d.w[2])) << 32 |
         uint64_t(uint16_t(d.w[3])) << 48;
}
inline CurrencyDigits currency_of_words(uint64_t words) {
  return CurrencyDigits{{int16_t(words), int16_t(words >> 16), int16_t(words >> 32), int16_t(words >> 48)}};
}

// Payload bytes (8, little-endian words) both ways. Reading does not check the
// marker: test for null first.
CurrencyDigits read_currency(std::span<const uint8_t> payload);
void write_currency(std::span<uint8_t> payload, const CurrencyDigits& d);

}  // namespace marlin
