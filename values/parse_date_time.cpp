#include <algorithm>
#include <string>

#include "base/little_endian.h"
#include "values/day_number.h"
#include "values/character_case.h"
#include "values/parse.h"
#include "values/type_code.h"
#include "values/value.h"

namespace marlin {
namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A text cursor shared by the date and time parsers.
struct Scanner {
  std::span<const uint8_t> text;
  size_t i = 0;
  const FormContext& cx;

  bool at_end() const { return i >= text.size(); }
  uint8_t peek() const { return at_end() ? 0 : text[i]; }
  bool wildcard(uint8_t c) const {
    return cx.pattern != nullptr && (c == cx.settings.single_wildcard || c == cx.settings.multi_wildcard);
  }
  // Not at the end, whose peek() of 0 may equal a wildcard setting.
  bool at_wildcard() const { return !at_end() && wildcard(text[i]); }
  void skip_blanks() {
    while (!at_end() && text[i] == ' ') ++i;
  }

  // A numeric component: digits (accumulated wide, so that no run of digits
  // can overflow), and in pattern mode an optional trailing run of wildcards
  // that makes it match anything. False when it does not start with a digit
  // (or a wildcard in pattern mode).
  bool component(int64_t& value, bool& any, int& digits) {
    value = 0;
    any = false;
    digits = 0;
    if (!(is_digit(peek()) || at_wildcard())) return false;
    while (is_digit(peek())) {
      value = std::min<int64_t>(value * 10 + (text[i++] - '0'), 1'000'000);
      ++digits;
    }
    if (at_wildcard()) {
      any = true;
      while (at_wildcard()) ++i;
    }
    return true;
  }

  // The rest may hold only blanks and the given letter pairs; returns which
  // pairs were seen (bit 0 the first, bit 1 the second), -1 for anything else.
  int trailing_pairs(const char* first, const char* second) {
    int seen = 0;
    while (!at_end()) {
      if (peek() == ' ') {
        ++i;
        continue;
      }
      if (i + 1 >= text.size()) return -1;
      uint8_t a = fold_ascii_upper(text[i]), b = fold_ascii_upper(text[i + 1]);
      if (a == first[0] && b == first[1]) {
        seen |= 1;
      } else if (a == second[0] && b == second[1]) {
        seen |= 2;
      } else {
        return -1;
      }
      i += 2;
    }
    return seen;
  }
};

}  // namespace

int16_t parse_date(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst) {
  if (dst.size() < 4) return 0;
  dst = dst.first(4);
  auto fail = [&] {
    write_null_marker(dst);
    return int16_t(0);
  };
  // Six digits alone are read as two digits each of the three components.
  uint8_t six[8];
  if (chars.size() == 6 && std::all_of(chars.begin(), chars.end(), is_digit)) {
    const uint8_t spread[8] = {chars[0], chars[1], '/', chars[2], chars[3], '/', chars[4], chars[5]};
    std::copy(spread, spread + 8, six);
    chars = std::span<const uint8_t>(six, 8);
  }
  Scanner sc{chars, 0, cx};
  int64_t year = cx.current_year, month = 1, day = 1;
  bool any_year = false, any_month = false, any_day = false;
  bool two_digit = false, by_name = false, separators_ok = true;
  int items = 0;
  for (char item : cx.settings.date_order.substr(0, 3)) {
    item = char(fold_ascii_upper(uint8_t(item)));
    if (items == 0) {
      sc.skip_blanks();
    } else {
      size_t skipped = 0;
      uint8_t last = 0;
      while (!sc.at_end() && !is_letter(sc.peek()) && !is_digit(sc.peek()) && !sc.wildcard(sc.peek())) {
        last = sc.text[sc.i++];
        ++skipped;
      }
      if (skipped > 1 || (skipped == 1 && last != '/' && last != '-')) separators_ok = false;
    }
    int64_t value;
    bool any;
    int digits;
    if (item == 'M' && is_letter(sc.peek())) {
      std::string letters;
      while (is_letter(sc.peek()) && letters.size() < 80) letters += char(fold_ascii_upper(sc.text[sc.i++]));
      int found = 0;
      if (letters.size() >= 3) {
        for (int m = 1; m <= 12 && !found; ++m) {
          std::string_view name = month_name(m);
          if (letters.size() <= name.size() &&
              std::equal(letters.begin(), letters.end(), name.begin(),
                         [](char a, char b) { return a == char(fold_ascii_upper(uint8_t(b))); }))
            found = m;
        }
      }
      if (!found) return fail();
      month = found;
      by_name = true;
    } else {
      if (!sc.component(value, any, digits)) return fail();
      switch (item) {
        case 'D':
          if (value > 31) return fail();
          day = value, any_day = any;
          break;
        case 'M':
          if (value > 12) return fail();
          month = value, any_month = any;
          break;
        case 'Y':
        case 'Z':
          if (value > 9999) return fail();
          year = value, any_year = any;
          if (item == 'Y' && digits < 3) two_digit = true;
          break;
        default:
          return fail();  // not a date component: the order setting is damaged
      }
    }
    ++items;
  }
  int eras = sc.trailing_pairs("AD", "BC");
  if (eras < 0) return fail();
  bool bc = (eras & 2) != 0;
  if (two_digit && !bc) year += 1900;

  const int16_t status = ((items > 1 && separators_ok) || by_name) ? 4 : -1;
  if (cx.pattern) {
    *cx.pattern = PatternCapture{{int32_t(year), int32_t(month), int32_t(day)}, {any_year, any_month, any_day}, bc,
                                 any_year || any_month || any_day};
    if (cx.pattern->has_wildcard) {
      write_null_marker(dst);
      return status;
    }
  }
  if (!date_is_valid(int32_t(year), int(month), int(day), bc)) return fail();
  put_le32(dst.data(), uint32_t(date_encode(int32_t(year), int(month), int(day), bc)));
  return status;
}

int16_t parse_time(const FormContext& cx, std::span<const uint8_t> chars, std::span<uint8_t> dst) {
  if (dst.size() < 4) return 0;
  dst = dst.first(4);
  auto fail = [&] {
    write_null_marker(dst);
    return int16_t(0);
  };
  Scanner sc{chars, 0, cx};
  int64_t parts[3] = {0, 0, 0};  // hour, minute, second
  bool any[3] = {false, false, false};
  bool separator_seen = false;
  int items = 0;
  for (char item : cx.settings.time_order.substr(0, 3)) {
    item = char(fold_ascii_upper(uint8_t(item)));
    if (items == 0) {
      sc.skip_blanks();
    } else {
      // Components after the first are optional: without a separator the
      // remaining ones keep their defaults.
      if (sc.peek() != ':' && sc.peek() != '.') break;
      ++sc.i;
      separator_seen = true;
    }
    int slot = item == 'H' ? 0 : item == 'M' ? 1 : item == 'S' ? 2 : -1;
    if (slot < 0) return fail();  // not a time component: the order setting is damaged
    int64_t value;
    int digits;
    if (!sc.component(value, any[slot], digits)) return fail();
    if (value >= (slot == 0 ? 24 : 60)) return fail();
    parts[slot] = value;
    ++items;
  }
  int pairs = sc.trailing_pairs("AM", "PM");
  if (pairs < 0) return fail();
  if ((pairs & 1) && parts[0] == 12) parts[0] = 0;
  if ((pairs & 2) && parts[0] < 12) parts[0] += 12;

  const int16_t status = separator_seen ? 4 : -1;
  if (cx.pattern) {
    *cx.pattern = PatternCapture{{int32_t(parts[0]), int32_t(parts[1]), int32_t(parts[2])},
                                 {any[0], any[1], any[2]}, false, any[0] || any[1] || any[2]};
    if (cx.pattern->has_wildcard) {
      write_null_marker(dst);
      return status;
    }
  }
  put_le32(dst.data(), uint32_t((parts[0] * 60 + parts[1]) * 60 + parts[2]));
  return status;
}

}  // namespace marlin
