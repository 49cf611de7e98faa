#include <algorithm>
#include <cstdlib>
#include <string>

#include "values/display.h"

namespace marlin {

std::string display_currency(const CurrencyDigits& d, int width, const Settings& s) {
  int limit = width > 0 ? width : width == 0 ? kDefaultDisplayWidth[6] : -width;
  bool negative = false;
  for (int16_t w : d.w) {
    if (w != 0) {
      negative = w < 0;
      break;
    }
  }
  // Eight zeros, then w3..w0 four digits each: every count of decimals has a
  // digit in front of it.
  std::string digits(8, '0');
  for (int k = 3; k >= 0; --k) {
    int m = std::abs(int(d.w[size_t(k)])) % 10'000;
    std::string four = std::to_string(m);
    digits += std::string(4 - four.size(), '0') + four;
  }
  // Decimals above 16 are shown as 16, as every conversion and the parser
  // work with them: what is shown reads back as the same amount.
  int decimals = effective_currency_decimals(s.currency_decimals);
  size_t first = digits.find_first_not_of('0');
  size_t keep_from = std::min(first == std::string::npos ? digits.size() : first, digits.size() - size_t(decimals) - 1);
  digits.erase(0, keep_from);
  std::string whole = digits.substr(0, digits.size() - size_t(decimals));
  std::string fraction = digits.substr(whole.size());

  auto compose = [&](bool symbol, bool groups) {
    std::string out = negative ? "-" : "";
    if (symbol && !s.currency_symbol_after) out += s.currency_symbol;
    for (size_t i = 0; i < whole.size(); ++i) {
      if (groups && i > 0 && (whole.size() - i) % 3 == 0 && s.thousands_char != 0) out += char(s.thousands_char);
      out += whole[i];
    }
    if (decimals > 0) {
      out += char(s.decimal_char);
      out += fraction;
    }
    if (symbol && s.currency_symbol_after) out += s.currency_symbol;
    return out;
  };
  // Too long: the symbol goes first, then the group separators, then the
  // leading digits, marked by "*".
  std::string out = compose(true, true);
  if (int(out.size()) > limit) out = compose(false, true);
  if (int(out.size()) > limit) out = compose(false, false);
  if (int(out.size()) > limit) {
    out = out.substr(out.size() - size_t(limit));
    out[0] = '*';
  }
  if (width > 0) out.resize(size_t(width), ' ');
  return out;
}

}  // namespace marlin
