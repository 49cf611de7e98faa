/*
 * Turns typed text into INTEGER, REAL, DOUBLE and CURRENCY payloads and recognizes the text that
 * stands for null. The first three share parse_number, which filters the characters into a plain
 * decimal string, has clean_to_double convert it and then applies the limits of the kind. CURRENCY
 * avoids floating point: its digits are collected as text and cut into four words. The parsers
 * return the payload size for a clean text, -1 when a value was written from a doubtful form, and
 * 0 on failure.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "base/little_endian.h"
#include "values/currency.h"
#include "values/character_case.h"
#include "values/parse.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {
namespace {

constexpr size_t kScanLimit = 254;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

enum class NumberKind { kInteger, kReal, kDouble };

// The decimal value of a cleaned number text ("-12.5e3"). Text that is not a
// number at all (no digit where one must be) reads as 0, as a C conversion
// would; a magnitude beyond the double range reads as infinity.
double clean_to_double(const std::string& clean) {
  size_t i = 0;
  bool negative = false;
  if (i < clean.size() && (clean[i] == '+' || clean[i] == '-')) negative = clean[i++] == '-';
  double v = 0;
  const char* first = clean.data() + i;
  const char* last = clean.data() + clean.size();
  // from_chars accepts a minus of its own, so without this test "--5" would convert to 5; here it
  // reads as 0.
  if (first < last && (is_digit(uint8_t(*first)) || *first == '.')) {
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves the value alone on underflow and overflow alike:
      // tell them apart by the decimal exponent the text spells out.
      size_t e = clean.find_first_of("eE", i);
      long exponent = 0;
      if (e != std::string::npos) {
        // from_chars takes no leading plus, hence the extra step past it in "1e+400".
        std::from_chars(clean.data() + e + 1 + (clean[e + 1] == '+'), last, exponent);
      }
      size_t point = clean.find('.', i);
      size_t int_end = std::min(point, e);
      size_t lead = clean.find_first_not_of('0', i);
      long int_digits = (lead != std::string::npos && lead < int_end) ? long(int_end - lead) : 0;
      // The sum estimates the decimal magnitude: "1e400" has one whole digit, and 1 + 400 > 0
      // means infinity; "1e-400" gives 1 - 400 < 0 and becomes 0.
      v = (int_digits + exponent > 0) ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
      v = 0;
    }
  }
  return negative ? -v : v;
}

int16_t parse_number(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst, NumberKind kind) {
  const Settings& s = cx.settings;
  const size_t size = kind == NumberKind::kDouble ? 8 : 4;
  // A buffer that is too small is left untouched; later failures write the null marker.
  if (dst.size() < size) return 0;
  dst = dst.first(size);
  auto fail = [&] {
    write_null_marker(dst);
    return int16_t(0);
  };
  size_t begin = 0, end = chars.size();
  while (begin < end && chars[begin] == ' ') ++begin;
  while (end > begin && chars[end - 1] == ' ') --end;
  // Refused here because the loop below would take "12-" as 12 with status -1.
  if (end > begin && chars[end - 1] == '-') return fail();
  end = std::min(end, begin + kScanLimit);

  const bool floating = kind != NumberKind::kInteger;
  // Most malformed text only clears is_clean; the conversion then uses the valid start of the
  // string, so "5-3" gives 5 with status -1.
  std::string clean;
  bool is_clean = true;
  bool digit_seen = false, sign_or_digit_seen = false;
  bool exponent_seen = false, digit_after_exponent = false, point_seen = false;
  for (size_t i = begin; i < end; ++i) {
    uint8_t c = chars[i];
    if (is_digit(c)) {
      clean += char(c);
      digit_seen = digit_after_exponent = sign_or_digit_seen = true;
    } else if (c == '+' || c == '-') {
      bool after_mark = !clean.empty() && (clean.back() == 'e' || clean.back() == 'E');
      if (sign_or_digit_seen && !after_mark) is_clean = false;
      clean += char(c);
      sign_or_digit_seen = true;
    } else if (floating && c == s.decimal_char) {
      if (point_seen || exponent_seen) is_clean = false;
      // The configured decimal character becomes the point that from_chars reads. INTEGER skips
      // this branch, so "12.5" fails there unless the point is the group separator.
      clean += '.';
      point_seen = true;
    } else if (floating && fold_ascii_upper(c) == 'E') {
      // "Follows a digit" is read as: some digit came before it, so that
      // "1.e5" stays clean.
      if (exponent_seen || !digit_seen) is_clean = false;
      clean += 'e';
      exponent_seen = true;
      // Cleared so that a bare "1e" ends up unclean: it converts to 1, but no digit follows the
      // mark.
      digit_after_exponent = false;
    } else if (c == ' ') {
      is_clean = false;
    } else if (c == s.thousands_char) {
      // group separators may stand anywhere
    } else {
      return fail();
    }
  }
  // A text without a single digit is no number (it would convert to 0).
  if (!digit_seen) return fail();
  if (!digit_after_exponent) is_clean = false;

  double v = clean_to_double(clean);
  if (!std::isfinite(v)) return fail();
  const int16_t unclean = -1;
  switch (kind) {
    case NumberKind::kInteger:
      // The bound matches the INTEGER range and keeps the cast within int32_t: 999999999 passes,
      // 1000000000 fails.
      if (std::fabs(v) >= 1e9) return fail();
      put_le32(dst.data(), uint32_t(int32_t(v)));
      return is_clean ? 4 : unclean;
    case NumberKind::kReal:
      // This limit lies below the float maximum, so the narrowing cannot give infinity.
      if (std::fabs(v) > 9e37) return fail();
      put_le_float(dst.data(), float(v));
      return is_clean ? 4 : unclean;
    case NumberKind::kDouble:
      if (std::fabs(v) >= 1e308) return fail();
      // A typed number never carries the null marker.
      if (data_is_null(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&v), 4))) val_fix_double(v);
      put_le_double(dst.data(), v);
      return is_clean ? 8 : unclean;
  }
  return fail();
}

// True when the text at i begins with the currency symbol (ignoring case).
bool symbol_at(const Settings& s, std::span<const uint8_t> chars, size_t i) {
  const std::string& sym = s.currency_symbol;
  if (i + sym.size() > chars.size()) return false;
  for (size_t k = 0; k < sym.size(); ++k)
    if (fold_ascii_upper(chars[i + k]) != fold_ascii_upper(uint8_t(sym[k]))) return false;
  return true;
}

}  // namespace

int16_t parse_integer(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst) {
  return parse_number(cx, chars, dst, NumberKind::kInteger);
}
int16_t parse_real(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst) {
  return parse_number(cx, chars, dst, NumberKind::kReal);
}
int16_t parse_double(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst) {
  return parse_number(cx, chars, dst, NumberKind::kDouble);
}

// Accepts a symbol before or behind the digits and a sign on either side of a leading symbol, as
// in "-$5", "$-5" and "5 $". Two minus signs cancel, so "-$-5" is positive. Blanks and group
// separators among the digits do not make the result unclean.
int16_t parse_currency(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst) {
  const Settings& s = cx.settings;
  if (dst.size() < 8) return 0;
  dst = dst.first(8);
  auto fail = [&] {
    write_null_marker(dst);
    return int16_t(0);
  };
  const int decimals = effective_currency_decimals(s.currency_decimals);
  const size_t n = chars.size();
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < n && chars[i] == ' ') ++i;
  };
  skip_blanks();
  if (i == n) return fail();
  bool negative = false;
  if (chars[i] == '-' || chars[i] == '+') {
    negative = chars[i++] == '-';
    skip_blanks();
  }
  if (i == n || !(is_digit(chars[i]) || chars[i] == s.thousands_char || chars[i] == s.decimal_char)) {
    if (!symbol_at(s, chars, i)) return fail();
    i += s.currency_symbol.size();
    skip_blanks();
    if (i < n && (chars[i] == '-' || chars[i] == '+')) {
      if (chars[i++] == '-') negative = !negative;
      skip_blanks();
    }
  }
  std::string whole, fraction;
  bool in_fraction = false, digit_seen = false;
  for (; i < n; ++i) {
    uint8_t c = chars[i];
    if (is_digit(c)) {
      digit_seen = true;
      if (!in_fraction) {
        // Whole and fraction digits together stay within kMaxCurrencyDecimals. The padding to 16
        // below relies on such a limit, since 16 - all.size() is unsigned.
        whole += char(c);
        // Leading zeros count too: the limit is on digits typed.
        if (int(whole.size()) > kMaxCurrencyDecimals - decimals) return fail();
      } else if (int(fraction.size()) < decimals) {
        fraction += char(c);  // further decimals are dropped, not rounded
      }
    } else if (c == s.decimal_char && !in_fraction) {
      in_fraction = true;
    } else if (c == ' ' || c == s.thousands_char) {
      // skipped
    } else {
      break;
    }
  }
  if (i < n) {
    if (!symbol_at(s, chars, i)) return fail();
    for (i += s.currency_symbol.size(); i < n; ++i)
      if (chars[i] != ' ') return fail();
  }
  // Missing decimals become zeros, so that the digits count the smallest unit: with two decimals
  // "1,234.5" gives "1234" and "50", together 123450.
  fraction.resize(size_t(decimals), '0');
  std::string all = whole + fraction;
  all.insert(0, 16 - all.size(), '0');
  CurrencyDigits d;
  for (int k = 0; k < 4; ++k) {
    // Word 0 takes the rightmost four digits: 123450 gives w[0] = 3450, w[1] = 12 and zeros above.
    // The sign goes on each word.
    int w = std::stoi(all.substr(size_t(12 - 4 * k), 4));
    d.w[size_t(k)] = int16_t(negative ? -w : w);
  }
  write_currency(dst, d);
  // A lone "$" gets this far as a zero amount and is reported as unclean.
  return digit_seen ? 8 : -1;
}

bool null_text_test_reads_settings(size_t length) { return length >= 1 && length <= 4; }

bool is_null_text(const Settings& s, std::span<const uint8_t> chars) {
  // The length is taken before trailing blanks are trimmed: with the marker "-0-", one blank
  // behind it still means null, two do not. Empty text is null whatever the marker.
  if (!null_text_test_reads_settings(chars.size())) return chars.empty();
  size_t n = chars.size();
  while (n > 0 && chars[n - 1] == ' ') --n;
  std::string_view marker = s.null_text;
  while (!marker.empty() && marker.back() == ' ') marker.remove_suffix(1);
  if (n != marker.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (fold_ascii_upper(chars[i]) != fold_ascii_upper(uint8_t(marker[i]))) return false;
  return true;
}

}  // namespace marlin
