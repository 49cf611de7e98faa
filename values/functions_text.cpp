// CTXT, CHAR, ICHAR and the text functions. Every result is built in a host
// buffer from operand characters read before the result is created; a result
// of no characters is the null TEXT.
#include <algorithm>
#include <string>

#include "values/character_case.h"
#include "values/direct_forms.h"
#include "values/display.h"
#include "values/functions.h"
#include "values/operators_support.h"
#include "values/settings.h"
#include "values/value.h"

namespace marlin {
namespace {

constexpr int32_t kLimit = kMaxTextLength;

// A text argument: TEXT or NOTE, else the type error. `empty` covers both the
// null text and a text of no characters.
struct TextArg {
  // Kept apart from the characters because some functions, SLOC and SMOVE among them, treat a null
  // differently from a text of no characters. When this is set, chars stays empty.
  bool null = false;
  std::string chars;
  bool empty() const { return null || chars.empty(); }
};

TextArg text_arg(const ValueSpace& vs, FarPtr ref) {
  if (!val_is_text(vs.type_of(ref))) type_error();
  TextArg t;
  t.null = vs.is_null(ref);
  if (!t.null) t.chars = vs.text_string(ref);
  return t;
}

void trim_trailing(std::string& s) {
  size_t n = s.find_last_not_of(' ');
  s.erase(n == std::string::npos ? 0 : n + 1);
}

FarPtr text_result(ValueSpace& vs, const std::string& s) { return vs.new_text(s); }

// Writes `source` into `target` from 1-based position p: the target is
// extended with blanks up to p - 1 when p lies beyond it, its characters
// beyond the written part stay, and the result never passes the limit.
std::string write_into(std::string target, int32_t p, std::string_view source) {
  // Capping the position keeps the count at 1 or more for a source with characters: a position
  // past the limit puts its first character in the last place.
  int32_t at = std::min(p, kLimit);
  int32_t count = std::min<int32_t>(kLimit + 1 - at, int32_t(source.size()));
  size_t end = size_t(at - 1) + size_t(count);
  if (target.size() < size_t(at - 1)) target.resize(size_t(at - 1), ' ');
  // The target must reach the end of the written part before the replacement, which then swaps
  // equal lengths and leaves the tail where it was.
  if (target.size() < end) target.resize(end, ' ');
  target.replace(size_t(at - 1), size_t(count), source.substr(0, size_t(count)));
  return target;
}

}  // namespace

FarPtr fn_ctxt(ValueSpace& vs, FarPtr v) {
  TypeCode t = vs.type_of(v);
  // A TEXT is its own result: the operand stays where it is, unreleased.
  if (t == kText) return v;
  vs.release(v);
  if (!is_data_type(t)) type_error();
  if (t == kNote || vs.is_null(v)) return vs.null_text();
  const Settings& s = vs.settings();
  std::string out;
  switch (t) {
    case kInteger: out = display_integer(vs.read_int32(v), -kConversionWidthInteger); break;
    case kReal: out = display_real(vs.read_real(v), -kConversionWidthReal, s); break;
    case kDouble: out = display_double(vs.read_double(v), -kConversionWidthDouble, s); break;
    case kCurrency: out = display_currency(vs.read_currency(v), -kConversionWidthCurrency, s); break;
    case kDate: out = display_date(vs.read_int32(v), -int(s.date_format.size()), s); break;
    case kTime: out = display_time(vs.read_int32(v), -int(s.time_format.size()), s); break;
    default: type_error();
  }
  trim_trailing(out);
  return text_result(vs, out);
}

FarPtr fn_char(ValueSpace& vs, FarPtr code) {
  vs.release(code);
  std::optional<int32_t> c = integer_arg(vs, code);
  if (!c) return vs.null_text();
  return text_result(vs, std::string(1, char(uint8_t(*c))));
}

FarPtr fn_ichar(ValueSpace& vs, FarPtr text) {
  vs.release(text);
  if (!val_is_text(vs.type_of(text))) type_error();
  // The null TEXT answers its first data byte, 255, like any other text.
  std::span<const uint8_t> chars = vs.text_chars(text);
  if (chars.empty()) return vs.null_value(kInteger);
  return vs.new_integer(chars[0]);
}

FarPtr fn_sfil(ValueSpace& vs, FarPtr text, FarPtr count) {
  release_operands(vs, {count, text});
  TextArg t = text_arg(vs, text);
  std::optional<int32_t> n = integer_arg(vs, count);
  // The empty test also protects chars[0] below, the one character that is repeated: "xyz" with a
  // count of 3 gives "xxx".
  if (t.empty() || !n || *n <= 0) return vs.null_text();
  return text_result(vs, std::string(size_t(std::min(*n, kLimit)), t.chars[0]));
}

FarPtr fn_sget(ValueSpace& vs, FarPtr text, FarPtr count, FarPtr position) {
  FarPtr piece;
  if (direct_sget(vs, text, count, position, piece)) return piece;
  return fn_sget_general(vs, text, count, position);
}

FarPtr fn_sget_general(ValueSpace& vs, FarPtr text, FarPtr count, FarPtr position) {
  release_operands(vs, {position, count, text});
  // As text_arg reads it, but only the piece is copied out.
  if (!val_is_text(vs.type_of(text))) type_error();
  const bool null = vs.is_null(text);
  std::optional<int32_t> n = integer_arg(vs, count);
  std::optional<int32_t> p = integer_arg(vs, position);
  return vs.new_text(sget_piece(null ? std::span<const uint8_t>{} : vs.text_chars(text), n, p));
}

FarPtr fn_slen(ValueSpace& vs, FarPtr text) {
  vs.release(text);
  TextArg t = text_arg(vs, text);
  trim_trailing(t.chars);
  return vs.new_integer(int32_t(t.chars.size()));
}

FarPtr fn_sloc(ValueSpace& vs, FarPtr text, FarPtr part) {
  release_operands(vs, {part, text});
  TextArg t = text_arg(vs, text);
  TextArg p = text_arg(vs, part);
  // A null part is found at 1 in a null text; if just one of the two is null, the answer is 0.
  if (t.null) return vs.new_integer(p.null ? 1 : 0);
  if (p.null) return vs.new_integer(0);
  // Upper case (a-z only) and no trailing blanks; a text of blanks only
  // keeps one.
  auto prepare = [](std::string& s) {
    for (char& c : s) c = char(fold_ascii_upper(uint8_t(c)));
    bool blank = !s.empty() && s.find_first_not_of(' ') == std::string::npos;
    trim_trailing(s);
    if (blank) s = " ";
  };
  prepare(t.chars);
  prepare(p.chars);
  // Both sides have been folded and trimmed, so "WORLD " is found in "Hello World" at 7. A part of
  // no characters that is not null is found at 1.
  size_t at = t.chars.find(p.chars);
  return vs.new_integer(at == std::string::npos ? 0 : int32_t(at) + 1);
}

FarPtr fn_smove(ValueSpace& vs, FarPtr source, FarPtr start, FarPtr count, FarPtr target, FarPtr position) {
  release_operands(vs, {position, target, count, start, source});
  TextArg src = text_arg(vs, source);
  std::optional<int32_t> from = integer_arg(vs, start);
  std::optional<int32_t> n = integer_arg(vs, count);
  TextArg dst = text_arg(vs, target);
  std::optional<int32_t> at = integer_arg(vs, position);
  // The order of these tests decides the result: a null start or count wins over everything, then
  // a null position yields the source, and then a null source yields the target.
  if (!from || !n) return vs.null_text();
  if (!at) return src.null ? vs.null_text() : text_result(vs, src.chars);
  if (src.null) return dst.null ? vs.null_text() : text_result(vs, dst.chars);
  int32_t length = int32_t(src.chars.size());
  // Unlike a null source, a source of no characters gives the null TEXT even when the target has
  // characters.
  if (*at < 1 || src.empty() || *from < 1 || *n < 1 || *from > length) return vs.null_text();
  int32_t take = std::min(*n, length - *from + 1);
  // The view points into src.chars, which must stay unchanged until write_into has copied the
  // piece. Source "ABCDE" from 2 for 3 gives "BCD"; put at 2 into "xyz" it makes "xBCD".
  std::string_view piece = std::string_view(src.chars).substr(size_t(*from - 1), size_t(take));
  return text_result(vs, write_into(dst.null ? std::string() : dst.chars, *at, piece));
}

FarPtr fn_sput(ValueSpace& vs, FarPtr target, FarPtr source, FarPtr position) {
  release_operands(vs, {position, source, target});
  TextArg dst = text_arg(vs, target);
  TextArg src = text_arg(vs, source);
  std::optional<int32_t> at = integer_arg(vs, position);
  // A null position gives null here, where SMOVE would return its source. It is tested before the
  // source, so it also wins over a null source.
  if (!at || *at <= 0) return vs.null_text();
  if (src.null) return dst.null ? vs.null_text() : text_result(vs, dst.chars);
  return text_result(vs, write_into(dst.null ? std::string() : dst.chars, *at, src.chars));
}

FarPtr fn_strim(ValueSpace& vs, FarPtr text) {
  vs.release(text);
  TextArg t = text_arg(vs, text);
  trim_trailing(t.chars);
  return text_result(vs, t.chars);
}

FarPtr fn_case(ValueSpace& vs, CaseFn fn, FarPtr text) {
  vs.release(text);
  TextArg t = text_arg(vs, text);
  if (t.null) return vs.null_text();
  bool capital_pending = true;  // ICAP1: the first word start not yet seen
  uint8_t previous = ' ';        // the original byte before this one
  for (size_t k = 0; k < t.chars.size(); ++k) {
    uint8_t c = uint8_t(t.chars[k]);
    bool word_start = c != ' ' && previous == ' ';
    previous = c;
    switch (fn) {
      case CaseFn::kLower: c = pc_lower(c); break;
      case CaseFn::kUpper: c = pc_upper(c); break;
      case CaseFn::kCapitalWords: c = word_start ? pc_upper(c) : pc_lower(c); break;
      case CaseFn::kCapitalFirst:
        if (word_start && capital_pending) {
          c = pc_upper(c);
          capital_pending = false;
        } else {
          c = pc_lower(c);
        }
        break;
    }
    t.chars[k] = char(c);
  }
  return text_result(vs, t.chars);
}

FarPtr fn_justify(ValueSpace& vs, JustifyFn fn, FarPtr text, FarPtr width) {
  release_operands(vs, {width, text});
  TextArg t = text_arg(vs, text);
  std::optional<int32_t> w = integer_arg(vs, width);
  if (!w || *w <= 0) return vs.null_text();
  int32_t field = std::min(*w, kLimit);
  // A null text is treated as one of no characters and so yields a field full of blanks, not a
  // null.
  std::string s = t.null ? std::string() : t.chars;
  trim_trailing(s);
  // For an empty string the search returns npos; the minimum turns that into a length of 0.
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  int32_t length = int32_t(s.size());
  // A text as long as the field or longer is cut at the right, whichever alignment was asked for.
  // Below this point the text is shorter than the field, so the offset cannot be negative.
  if (length >= field) return text_result(vs, s.substr(0, size_t(field)));
  // The halves are rounded down separately: 3 characters in a field of 8 start at 4 - 1 = 3,
  // leaving three blanks before and two after.
  int32_t offset = fn == JustifyFn::kCentre ? field / 2 - length / 2 : (fn == JustifyFn::kLeft ? 0 : field - length);
  std::string out(size_t(field), ' ');
  out.replace(size_t(offset), size_t(length), s);
  return text_result(vs, out);
}

}  // namespace marlin
