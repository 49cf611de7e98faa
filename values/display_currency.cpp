#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "values/display.h"
#include "values/display_text.h"

namespace marlin {

namespace {

// The four words as 24 digits: eight zeros, then w3..w0 four digits each,
// so that every count of decimals has a digit in front of it.
constexpr size_t kDigitCount = 24;

template <class Text>
void compose_currency(const CurrencyDigits& d, int width, const Settings& s, Text& out) {
  int limit = width > 0 ? width : width == 0 ? kDefaultDisplayWidth[6] : -width;
  bool negative = false;
  for (int16_t w : d.w) {
    if (w != 0) {
      negative = w < 0;
      break;
    }
  }
  // Zero words stay all zeros; `first` is the first digit that is not 0
  // (kDigitCount when the amount is zero).
  char digits[kDigitCount];
  std::fill(digits, digits + kDigitCount, '0');
  size_t first = kDigitCount;
  for (int k = 3; k >= 0; --k) {
    const int m = std::abs(int(d.w[size_t(k)])) % 10'000;
    if (m == 0) continue;
    char* four = digits + 8 + size_t(3 - k) * 4;
    std::memcpy(four, kDigitPairs.data() + 2 * (m / 100), 2);
    std::memcpy(four + 2, kDigitPairs.data() + 2 * (m % 100), 2);
    if (first == kDigitCount) first = size_t(four - digits) + (m < 10 ? 3 : m < 100 ? 2 : m < 1000 ? 1 : 0);
  }
  // Decimals above 16 are shown as 16, as every conversion and the parser
  // work with them: what is shown reads back as the same amount.
  size_t decimals = size_t(effective_currency_decimals(s.currency_decimals));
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
    out.clear();
    if (negative) out += '-';
    if (symbol && !s.currency_symbol_after) out += std::string_view(s.currency_symbol);
    for (size_t i = 0; i < whole_size; ++i) {
      if (groups && separators && i > 0 && (whole_size - i) % 3 == 0) out += char(s.thousands_char);
      out += digits[whole_begin + i];
    }
    if (decimals > 0) {
      out += char(s.decimal_char);
      out.append(digits + whole_end, decimals);
    }
    if (symbol && s.currency_symbol_after) out += std::string_view(s.currency_symbol);
  };
  // Too long: the symbol goes first, then the group separators, then the
  // leading digits, marked by "*".
  size_t room = size_t(std::max(limit, 0));
  if (length(true, true) <= room) {
    compose(true, true);
  } else if (length(false, true) <= room) {
    compose(false, true);
  } else {
    compose(false, false);
    if (out.size() > room) {
      out.erase(0, out.size() - room);
      if (!out.empty()) out[0] = '*';
    }
  }
  if (width > 0) out.resize(size_t(width), ' ');
}

}  // namespace

std::string display_currency(const CurrencyDigits& d, int width, const Settings& s) {
  std::string out;
  compose_currency(d, width, s, out);
  return out;
}

void display_currency(const CurrencyDigits& d, int width, const Settings& s, DisplayText& out) {
  compose_currency(d, width, s, out);
}

}  // namespace marlin
