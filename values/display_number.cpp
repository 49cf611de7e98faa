#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <string>

#include "values/display.h"
#include "values/display_text.h"

namespace marlin {
namespace {

constexpr int kFloatWidthCap = 100;

// The limit a width gives under the width convention.
int width_limit(int width, int default_width) {
  return width > 0 ? width : width == 0 ? default_width : -width;
}

bool is_exponent_notation(const std::string& s) { return s.find('e') != std::string::npos; }

// The general decimal form of x with p significant digits: fixed notation when
// the decimal exponent X (x = d.ddd * 10^X) satisfies -1 <= X < p, else one
// digit, the point, further digits, 'e', the sign and three exponent digits.
// Trailing zeros after the point are removed; the point itself stays, so 123
// gives "123." and 1.5 gives "1.5".
std::string general_form(double x, int p) {
  p = std::clamp(p, 1, 17);
  // to_chars, unlike printf, never follows the host's locale.
  char buf[400];
  std::string sci(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, p - 1).ptr);
  size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  if (exponent >= -1 && exponent < p) {
    std::string s(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, p - 1 - exponent).ptr);
    if (s.find('.') == std::string::npos) {
      s += '.';
    } else {
      while (s.back() == '0') s.pop_back();
    }
    return s;
  }
  std::string mantissa = sci.substr(0, e);
  if (mantissa.find('.') == std::string::npos) {
    mantissa += '.';
  } else {
    while (mantissa.back() == '0') mantissa.pop_back();
  }
  std::string digits = std::to_string(std::abs(exponent));
  return mantissa + 'e' + (exponent < 0 ? '-' : '+') + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// "1.5e+020" becomes "1.5E20", "1.5e-007" becomes "1.5E-7": the plus sign
// goes and at most two leading zeros of the exponent with it.
std::string compact_exponent(const std::string& s) {
  size_t e = s.find('e');
  std::string out = s.substr(0, e) + 'E';
  size_t i = e + 1;
  if (s[i] == '-') out += '-';
  ++i;
  int dropped = 0;
  while (dropped < 2 && i + 1 < s.size() && s[i] == '0') ++i, ++dropped;
  return out + s.substr(i);
}

template <class Text>
void compose_integer(int32_t v, int width, Text& out) {
  const size_t limit = size_t(width_limit(width, kDefaultDisplayWidth[1]));
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  const size_t n = size_t(end - digits);
  out.clear();
  if (n > limit) {
    out.append(end - limit, limit);
    out[0] = '*';
  } else {
    out.append(digits, n);
  }
  if (width > 0) out.resize(size_t(width), ' ');
}

}  // namespace

std::string display_integer(int32_t v, int width) {
  std::string s;
  compose_integer(v, width, s);
  return s;
}

void display_integer(int32_t v, int width, DisplayText& out) { compose_integer(v, width, out); }

std::string display_float(double x, int d, int w, const Settings& settings) {
  if (w == 0) w = 30;
  w = std::clamp(w, 1, kFloatWidthCap);
  std::string field(size_t(w), ' ');
  // Any non-finite value shows as the overflow mark, never as "inf" or "nan".
  if (!std::isfinite(x)) return std::string(size_t(w), '*');

  const double ax = std::fabs(x);
  int need = x > 0 ? 1 : 2;
  if (ax != 0) {
    if (ax < 1) ++need;
    if (ax >= 10 || ax <= 0.1) ++need;
    if (ax >= 1e10 || ax <= 1e-10) need += 2;
  }
  bool exponent_form = ax != 0 && (ax >= 1e15 || ax < 1e-15);
  int k = 16;
  if (d >= 0) {
    for (int i = 1; i <= 15; ++i) {
      if (std::pow(10.0, i) > ax) {
        k = i;
        break;
      }
    }
    if (k + 1 >= w) exponent_form = true;
  }
  int p = w - 1 - (x < 0 ? 1 : 0);
  if (d >= 0) p = k + d;
  bool added_one = false;
  double xp = x;
  if (!exponent_form && x != 0) {
    if (p + 1 + (x < 0 ? 1 : 0) > w) exponent_form = true;
    if (d >= 1 && d <= 15) {
      if (ax < 5 / std::pow(10.0, d + 1)) exponent_form = true;
    } else {
      int m = std::min(p / 2, 8);
      if (ax < 1 / std::pow(10.0, m + 1)) exponent_form = true;
    }
    if (d == 0 && ax < 1) exponent_form = true;
    if (!exponent_form && ax < 1) {
      // Small magnitudes are formed as 1 + x so that the digits after the
      // point keep their full count; the leading 1 is taken back below.
      xp = x < 0 ? x - 1 : x + 1;
      added_one = true;
    }
  }

  std::string s;
  if (!exponent_form) {
    s = general_form(xp, std::min(p, 15));
    if (is_exponent_notation(s)) exponent_form = true;
  }

  if (!exponent_form) {
    if (d > 0) std::fill(field.end() - std::min(d, w), field.end(), '0');
    size_t point = s.find('.');
    if (added_one && point != std::string::npos && point > 0) s[point - 1] = (s[point - 1] == '2') ? '1' : '0';
    // end: 1-based position in the field of the last character of s.
    long end;
    if (point == std::string::npos) {
      long point_at = d >= 0 ? long(w) - d : long(w);
      if (point_at >= 1 && point_at <= w) field[size_t(point_at - 1)] = '.';
      end = point_at - 1;
    } else if (d >= 0) {
      end = long(w) - d + long(s.size() - 1 - point);
    } else {
      end = long(w);
    }
    for (long i = long(s.size()) - 1, pos = end; i >= 0; --i, --pos) {
      if (pos >= 1 && pos <= w) field[size_t(pos - 1)] = s[size_t(i)];
    }
  } else {
    ++need;
    int q = w - 4 - (x < 0 ? 1 : 0);
    if (ax >= 1e10) {
      --q;
      if (ax >= 1e100) --q;
    } else {
      if (ax < 1) --q;
      if (ax < 1e-9) --q;
      if (ax < 1e-99) --q;
    }
    s = general_form(x, std::min(q, 15));
    if (is_exponent_notation(s)) s = compact_exponent(s);
    if (long(s.size()) > w) {
      // The last mantissa digits give way to the exponent.
      size_t e = s.find('E');
      size_t excess = s.size() - size_t(w);
      if (e != std::string::npos && e >= excess) {
        s.erase(e - excess, excess);
      } else {
        s = s.substr(s.size() - size_t(w));
      }
    }
    std::copy(s.begin(), s.end(), field.end() - long(s.size()));
  }
  if (need > w) field[0] = '*';
  if (settings.decimal_char != '.') {
    size_t point = field.find('.');
    if (point != std::string::npos) field[point] = char(settings.decimal_char);
  }
  return field;
}

namespace {
// Width 0 takes the type's default width (8 or 15) as the field and drops
// the leading blanks; the form's own "0 means 30" is only for callers that
// ask for the form with 0.
std::string float_by_width(double x, int width, int default_width, const Settings& s) {
  int limit = std::min(width_limit(width, default_width), kFloatWidthCap);
  std::string field = display_float(x, -1, limit, s);
  if (width <= 0) field.erase(0, field.find_first_not_of(' ') == std::string::npos ? field.size() : field.find_first_not_of(' '));
  return field;
}
}  // namespace

std::string display_real(float x, int width, const Settings& s) {
  return float_by_width(double(x), width, kDefaultDisplayWidth[2], s);
}

std::string display_double(double x, int width, const Settings& s) {
  return float_by_width(x, width, kDefaultDisplayWidth[7], s);
}

}  // namespace marlin
