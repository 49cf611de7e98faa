/*
 * Works on digit strings: parsing joins the whole and fraction digits into one integer, and
 * formatting puts the point back by position. Text that fails a check yields no value, not a
 * partial one.
 */
#include "tools/common/currency_text.h"

#include "values/currency.h"

namespace marlin::tools {

std::optional<int64_t> currency_amount_to_scaled(const std::string& amount, int decimals) {
  size_t i = 0;
  bool negative = false;
  if (i < amount.size() && (amount[i] == '-' || amount[i] == '+')) negative = amount[i++] == '-';
  std::string whole, fraction;
  while (i < amount.size() && amount[i] >= '0' && amount[i] <= '9') whole += amount[i++];
  if (i < amount.size() && amount[i] == '.') {
    ++i;
    while (i < amount.size() && amount[i] >= '0' && amount[i] <= '9') fraction += amount[i++];
  }
  // A trailing point as in "5." passes, while ".5" fails for want of a whole digit.
  if (i != amount.size() || whole.empty()) return std::nullopt;
  if (int(fraction.size()) > decimals) return std::nullopt;
  fraction.append(size_t(decimals) - fraction.size(), '0');
  std::string digits = whole + fraction;
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  // Leading zeros are gone by now, so 16 digits bound the value and std::stoll cannot overflow.
  if (digits.size() > 16) return std::nullopt;
  int64_t n = std::stoll(digits);
  if (n >= kCurrencyLimit) return std::nullopt;
  return negative ? -n : n;
}

std::string currency_scaled_to_amount(int64_t scaled, int decimals) {
  bool negative = scaled < 0;
  std::string digits = std::to_string(negative ? -scaled : scaled);
  if (decimals > 0) {
    // Keeps a digit before the point: -5 at two decimals goes "5", "005", "0.05", "-0.05".
    if (int(digits.size()) <= decimals) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(decimals), ".");
  }
  return negative ? "-" + digits : digits;
}

}  // namespace marlin::tools
