/*
 * Converts currency digit words to and from doubles, integers and payload bytes. Amounts pass
 * through a scaled integer N, the amount times a power of ten taken from the decimals setting, so
 * both directions must use the same setting. Results out of range come back as nothing, which
 * callers store as null.
 */
#include "values/currency.h"

#include <cmath>

#include "base/little_endian.h"
#include "values/value.h"

namespace marlin {
namespace {

// Powers of ten up to 10^16 are exact in a double.
double power_of_ten(int d) {
  static constexpr double kPowers[17] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  return kPowers[effective_currency_decimals(d)];
}

}  // namespace

std::optional<double> currency_to_double(const CurrencyDigits& d, int decimals) {
  double p = 0;
  // Runs from the highest word down: words 2345 and 1 give 1 * 10000 + 2345 = 12345.
  for (int i = 3; i >= 0; --i) p = double(d.w[size_t(i)]) + p * 10'000.0;
  p /= power_of_ten(decimals);
  if (val_fix_double(p)) return std::nullopt;
  return p;
}

std::optional<CurrencyDigits> double_to_currency(double x, int decimals) {
  if (!std::isfinite(x)) return std::nullopt;
  double scale = power_of_ten(decimals);
  double m = std::fabs(x);
  // Dividing the limit avoids multiplying a huge m.
  if (1e16 / scale <= m) return std::nullopt;
  double whole;
  double fraction = std::modf(m * scale, &whole);
  int64_t i = int64_t(whole);
  // At 2 decimals 0.125 scales to 12.5 and becomes 13; the sign returns afterwards, so -0.125
  // gives -13.
  if (fraction >= 0.5) ++i;
  // Rounding up can reach 10^16, which no digit words can hold.
  return currency_from_scaled(x < 0 ? -i : i);
}

std::optional<CurrencyDigits> integer_to_currency(int32_t v, int decimals) {
  // 9,999,999 * 100 still fits 32 bits.
  if (v >= -9'999'999 && v <= 9'999'999 && decimals >= 0 && decimals <= 2) {
    int32_t n = v * (decimals == 0 ? 1 : decimals == 1 ? 10 : 100);
    CurrencyDigits d;
    for (int k = 0; k < 4; ++k) {
      d.w[size_t(k)] = int16_t(n % 10'000);  // truncating: negative v, negative digits
      n /= 10'000;
    }
    return d;
  }
  return double_to_currency(double(v), decimals);
}

CurrencyDigits read_currency(std::span<const uint8_t> payload) {
  CurrencyDigits d;
  // Words beyond a short payload stay zero.
  for (size_t k = 0; k < 4 && 2 * k + 1 < payload.size(); ++k) d.w[k] = le16s(&payload[2 * k]);
  return d;
}

void write_currency(std::span<uint8_t> payload, const CurrencyDigits& d) {
  for (size_t k = 0; k < 4 && 2 * k + 1 < payload.size(); ++k) put_le16(&payload[2 * k], uint16_t(d.w[k]));
}

}  // namespace marlin
