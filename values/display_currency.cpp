#include <algorithm>
#include <cstdlib>
#include <string>

#include "values/display.h"

namespace marlin {

namespace {

// The four words as 24 digits: eight zeros, then w3..w0 four digits each,
// so that every count of decimals has a digit in front of it.
constexpr size_t kDigitCount = 24;

}  // namespace

std::string display_currency(const CurrencyDigits& d, int width, const Settings& s) {
  int limit = width > 0 ? width : width == 0 ? kDefaultDisplayWidth[6] : -width;
  bool negative = false;
  for (int16_t w : d.w) {
    if (w != 0) {
      negative = w < 0;
      break;
    }
  }
  char digits[kDigitCount];
  std::fill(digits, digits + 8, '0');
  for (int k = 3; k >= 0; --k) {
    int m = std::abs(int(d.w[size_t(k)])) % 10'000;
    char* four = digits + 8 + size_t(3 - k) * 4;
    for (int p = 3; p >= 0; --p) {
      four[p] = char('0' + m % 10);
      m /= 10;
    }
  }
  // Decimals above 16 are shown as 16, as every conversion and the parser
  // work with them: what is shown reads back as the same amount.
  size_t decimals = size_t(effective_currency_decimals(s.currency_decimals));
  size_t first = 0;
  while (first < kDigitCount && digits[first] == '0') ++first;
  size_t whole_begin = std::min(first, kDigitCount - decimals - 1);
  size_t whole_end = kDigitCount - decimals;
  size_t whole_size = whole_end - whole_begin;
  bool separators = s.thousands_char != 0;

  auto length = [&](bool symbol, bool groups) {
    size_t n = (negative ? 1 : 0) + whole_size + (decimals > 0 ? 1 + decimals : 0);
    if (symbol) n += s.currency_symbol.size();
    if (groups && separators) n += (whole_size - 1) / 3;
    return n;
  };
  auto compose = [&](bool symbol, bool groups) {
    std::string out;
    out.reserve(std::max(length(symbol, groups), size_t(width > 0 ? width : 0)));
    if (negative) out += '-';
    if (symbol && !s.currency_symbol_after) out += s.currency_symbol;
    for (size_t i = 0; i < whole_size; ++i) {
      if (groups && separators && i > 0 && (whole_size - i) % 3 == 0) out += char(s.thousands_char);
      out += digits[whole_begin + i];
    }
    if (decimals > 0) {
      out += char(s.decimal_char);
      out.append(digits + whole_end, decimals);
    }
    if (symbol && s.currency_symbol_after) out += s.currency_symbol;
    return out;
  };
  // Too long: the symbol goes first, then the group separators, then the
  // leading digits, marked by "*".
  std::string out;
  size_t room = size_t(std::max(limit, 0));
  if (length(true, true) <= room) {
    out = compose(true, true);
  } else if (length(false, true) <= room) {
    out = compose(false, true);
  } else {
    out = compose(false, false);
    if (out.size() > room) {
      out.erase(0, out.size() - room);
      if (!out.empty()) out[0] = '*';
    }
  }
  if (width > 0) out.resize(size_t(width), ' ');
  return out;
}

}  // namespace marlin
