/*
 * Converts values between types for four uses: store payloads, fixed-size slots, new temporaries
 * and display text. Small routines of uniform signature work on raw payload bytes, and a table
 * indexed by source and target type selects among them. Two digit tables separately decide what a
 * store or a slot fill does with each pair, since the two allow different pairs. The services test
 * for null before calling a routine, because the routines read their source without checking, and
 * they size the destination first. A numeric result that does not fit its target becomes that
 * target's null, not a failure.
 */
#include "values/conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "base/little_endian.h"
#include "values/currency.h"
#include "values/display.h"
#include "values/parse.h"
#include "values/value.h"

namespace marlin {
namespace {

// A double as a 32-bit integer: truncated toward zero, null when its
// magnitude reaches 10^9 (or it is not a number at all).
void put_truncated(double x, std::span<uint8_t> dst) {
  // The range test must come before the cast, which is undefined for a double outside int32_t. 2.9
  // gives 2 and -2.9 gives -2, while 1e9 itself already gives null.
  if (!std::isfinite(x) || std::fabs(x) >= 1e9) return write_null_marker(dst);
  put_le32(dst.data(), uint32_t(int32_t(std::trunc(x))));
}
void put_real(double x, std::span<uint8_t> dst) {
  // The limit lies below the largest float, about 3.4e38, so the narrowing cast stays in range.
  if (!std::isfinite(x) || std::fabs(x) > 9e37) return write_null_marker(dst);
  put_le_float(dst.data(), float(x));
}
void put_double(double x, std::span<uint8_t> dst) {
  // A true result from val_fix_double means the value counts as the null DOUBLE, so it is tested
  // before anything is written.
  if (val_fix_double(x)) return write_null_marker(dst);
  put_le_double(dst.data(), x);
}
void put_currency(const std::optional<CurrencyDigits>& d, std::span<uint8_t> dst) {
  if (!d) return write_null_marker(dst);
  write_currency(dst, *d);
}
int decimals(const FormContext& cx) { return cx.settings.currency_decimals; }
// When ok comes back false the returned 0.0 is only a filler, so callers must look at ok before
// using the amount.
double currency_amount(const FormContext& cx, std::span<const uint8_t> src, bool& ok) {
  auto x = currency_to_double(read_currency(src), decimals(cx));
  ok = x.has_value();
  return x.value_or(0.0);
}

// A float holds 24 significant bits, so larger integers may be rounded: 16777217 becomes 16777216.
void int_to_real(const FormContext&, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_le_float(d.data(), float(le32s(s.data())));
}
void int_to_double(const FormContext&, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_le_double(d.data(), double(le32s(s.data())));
}
void int_to_currency(const FormContext& cx, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_currency(integer_to_currency(le32s(s.data()), decimals(cx)), d);
}
void real_to_int(const FormContext&, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_truncated(le_float(s.data()), d);
}
void real_to_double(const FormContext&, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_le_double(d.data(), double(le_float(s.data())));
}
// The float widens to double first, and rounding to the currency decimals then absorbs its error:
// a REAL 0.1 widens to about 0.1000000015 and at 2 decimals still gives N = 10.
void real_to_currency(const FormContext& cx, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_currency(double_to_currency(le_float(s.data()), decimals(cx)), d);
}
// Decimals are cut, not rounded: with 2 decimals, N = 1299 is 12.99 and becomes 12. An amount of
// 10^9 or more becomes null.
void currency_to_int(const FormContext& cx, std::span<const uint8_t> s, std::span<uint8_t> d) {
  bool ok;
  double x = currency_amount(cx, s, ok);
  ok ? put_truncated(x, d) : write_null_marker(d);
}
// No range test is needed here: a currency amount stays below 10^16, far inside what a float can
// hold.
void currency_to_real(const FormContext& cx, std::span<const uint8_t> s, std::span<uint8_t> d) {
  bool ok;
  double x = currency_amount(cx, s, ok);
  ok ? put_le_float(d.data(), float(x)) : write_null_marker(d);
}
void currency_to_dbl(const FormContext& cx, std::span<const uint8_t> s, std::span<uint8_t> d) {
  bool ok;
  double x = currency_amount(cx, s, ok);
  ok ? put_double(x, d) : write_null_marker(d);
}
void double_to_int(const FormContext&, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_truncated(le_double(s.data()), d);
}
void double_to_real(const FormContext&, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_real(le_double(s.data()), d);
}
void double_to_cur(const FormContext& cx, std::span<const uint8_t> s, std::span<uint8_t> d) {
  put_currency(double_to_currency(le_double(s.data()), decimals(cx)), d);
}

void show_integer(const FormContext&, std::span<const uint8_t> s, int w, std::string& out) {
  out = display_integer(le32s(s.data()), w);
}
void show_real(const FormContext& cx, std::span<const uint8_t> s, int w, std::string& out) {
  out = display_real(le_float(s.data()), w, cx.settings);
}
void show_double(const FormContext& cx, std::span<const uint8_t> s, int w, std::string& out) {
  out = display_double(le_double(s.data()), w, cx.settings);
}
void show_currency(const FormContext& cx, std::span<const uint8_t> s, int w, std::string& out) {
  out = display_currency(read_currency(s), w, cx.settings);
}
// DATE and TIME payloads are read as signed 32-bit numbers, just like INTEGER; only the display
// routine differs.
void show_date(const FormContext& cx, std::span<const uint8_t> s, int w, std::string& out) {
  out = display_date(le32s(s.data()), w, cx.settings);
}
void show_time(const FormContext& cx, std::span<const uint8_t> s, int w, std::string& out) {
  out = display_time(le32s(s.data()), w, cx.settings);
}

using Table = std::array<std::array<ConvertRoutine, 9>, 9>;

// Value initialisation leaves every entry at kNone, so a pair not set below, such as DATE to
// INTEGER or anything with TypeCode 0, has no conversion. Each entry fills only the function
// pointer that matches its kind, so callers must check the kind or know the pair before calling.
Table build_table() {
  Table t{};
  auto numeric = [](NumericConvertFn f) { return ConvertRoutine{ConvertKind::kNumeric, f, nullptr, nullptr}; };
  auto display = [](DisplayFn f) { return ConvertRoutine{ConvertKind::kDisplay, nullptr, f, nullptr}; };
  auto parse = [](ParseFn f) { return ConvertRoutine{ConvertKind::kParse, nullptr, nullptr, f}; };
  for (unsigned i = 1; i <= 8; ++i) t[i][i].kind = ConvertKind::kSame;
  t[kText][kNote].kind = t[kNote][kText].kind = ConvertKind::kSame;

  t[kInteger][kReal] = numeric(int_to_real);
  t[kInteger][kCurrency] = numeric(int_to_currency);
  t[kInteger][kDouble] = numeric(int_to_double);
  t[kReal][kInteger] = numeric(real_to_int);
  t[kReal][kCurrency] = numeric(real_to_currency);
  t[kReal][kDouble] = numeric(real_to_double);
  t[kCurrency][kInteger] = numeric(currency_to_int);
  t[kCurrency][kReal] = numeric(currency_to_real);
  t[kCurrency][kDouble] = numeric(currency_to_dbl);
  t[kDouble][kInteger] = numeric(double_to_int);
  t[kDouble][kReal] = numeric(double_to_real);
  t[kDouble][kCurrency] = numeric(double_to_cur);

  // TEXT and NOTE get the same routines in both directions, which lets convert_to_slot use the
  // TEXT column for either target.
  for (TypeCode to : {kText, kNote}) {
    t[kInteger][to] = display(show_integer);
    t[kReal][to] = display(show_real);
    t[kDate][to] = display(show_date);
    t[kTime][to] = display(show_time);
    t[kCurrency][to] = display(show_currency);
    t[kDouble][to] = display(show_double);
  }
  for (TypeCode from : {kText, kNote}) {
    t[from][kInteger] = parse(parse_integer);
    t[from][kReal] = parse(parse_real);
    t[from][kDate] = parse(parse_date);
    t[from][kTime] = parse(parse_time);
    t[from][kCurrency] = parse(parse_currency);
    t[from][kDouble] = parse(parse_double);
  }
  return t;
}

// Built once, on first use, so callers do not depend on the initialisation order of other statics,
// and references into it stay valid.
const Table& table() {
  static const Table t = build_table();
  return t;
}

// Action tables, rows and columns by TypeCode 1..8; TypeCode 0 refuses.
using ActionRow = const char[9];
// Each digit is a StoreAction value; the row is the source and the column is the target less one.
// Row 1 is "23400334", so source 1 to target 3 reads the third digit, 4, which is kToText.
// Changing the enum's numbers changes the meaning of both tables.
constexpr ActionRow kAssign[9] = {
    "00000000", "23400334", "32400334", "55155551", "00420004",
    "00402004", "33400234", "33400324", "55155551",
};
// Differs from kAssign only where that table refuses: source 1 to target 4 is 0 there but 2
// (kCopy) here.
constexpr ActionRow kSlot[9] = {
    "00000000", "23422334", "32433334", "55155551", "23422334",
    "23422334", "33433234", "33433324", "55155551",
};

// The bounds test also keeps t - 1 from wrapping round when t is 0.
StoreAction action_of(const ActionRow* rows, unsigned s, unsigned t) {
  if (s < 1 || s > 8 || t < 1 || t > 8) return StoreAction::kRefuse;
  return StoreAction(rows[s][t - 1] - '0');
}

// The payload is a 16-bit length followed by the characters, so two characters take four bytes.
// The characters must not be a view into the same vector, since assign overwrites it first.
void put_text_payload(std::vector<uint8_t>& payload, std::span<const uint8_t> chars) {
  payload.assign(2 + chars.size(), 0);
  put_le16(payload.data(), uint16_t(chars.size()));
  std::copy(chars.begin(), chars.end(), payload.begin() + 2);
}

// The view borrows the string's storage, so the string must outlive it and stay unchanged.
std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A null text is these four characters under an ordinary length word of 4, which keeps it distinct
// from an empty text of length 0.
constexpr uint8_t kNullTextChars[4] = {0xFF, 0xFF, 0xFF, 0x7F};

// The vector gets its size before the marker is written, because the marker goes into the span it
// is given.
void null_payload(unsigned t, std::vector<uint8_t>& payload) {
  if (val_is_text(t)) return put_text_payload(payload, kNullTextChars);
  payload.assign(fixed_payload_size(t), 0);
  write_null_marker(payload);
}

// The routine of a numeric conversion where DATE and TIME stand in for INTEGER.
unsigned as_number_type(unsigned t) { return (t == kDate || t == kTime) ? kInteger : t; }

}  // namespace

// Code 0 passes the bounds test but finds only kNone entries. Both returned references last as
// long as the program.
const ConvertRoutine& convert_value(unsigned from, unsigned to) {
  static const ConvertRoutine none{};
  if (from > 8 || to > 8) return none;
  return table()[from][to];
}

StoreAction assign_action(unsigned s, unsigned t) { return action_of(kAssign, s, t); }
StoreAction slot_action(unsigned s, unsigned t) { return action_of(kSlot, s, t); }

bool convert_for_store(const ValueSpace& vs, FarPtr src, unsigned t, std::vector<uint8_t>& payload) {
  unsigned s = vs.type_of(src);
  StoreAction action = assign_action(s, t);
  // The type rule comes first: a refused pair is refused even for a null.
  if (action == StoreAction::kRefuse) return false;
  FormContext cx = vs.forms();
  auto data = vs.data(src);
  // Empty text counts as null only when it would have to be parsed; stored from TEXT to NOTE it
  // stays an empty text.
  if (vs.is_null(src) || (action == StoreAction::kParse && data.empty())) {
    null_payload(t, payload);
    return true;
  }
  switch (action) {
    case StoreAction::kAsIs:
      put_text_payload(payload, data);
      return true;
    case StoreAction::kCopy: {
      auto p = vs.payload(src);
      payload.assign(p.begin(), p.end());
      return true;
    }
    case StoreAction::kConvert:
      // The routine writes into the span and cannot grow it, so the payload is sized first. A
      // DOUBLE of 2e9 stored as INTEGER leaves the null here and the store still succeeds.
      payload.assign(fixed_payload_size(t), 0);
      convert_value(s, t).numeric(cx, data, payload);
      return true;
    case StoreAction::kToText: {
      std::string text;
      convert_value(s, t).display(cx, data, 0, text);
      put_text_payload(payload, as_bytes(text));
      return true;
    }
    case StoreAction::kParse:
      payload.assign(fixed_payload_size(t), 0);
      // A store refuses only what the parser refuses (status 0); text it
      // recognised in an unclean form is stored.
      return convert_value(s, t).parse(cx, data, payload) != 0;
    case StoreAction::kRefuse: break;
  }
  return false;
}

int convert_to_slot(const FormContext& cx, int s_in, int t_in, std::span<const uint8_t> source, std::span<uint8_t> dest,
                    int slot_size) {
  unsigned s = unsigned(std::abs(s_in));
  unsigned t = unsigned(std::abs(t_in));
  // Writes are confined to the smaller of the slot size and the real destination, so a wrong slot
  // size cannot run past dest.
  size_t d = std::min<size_t>(dest.size(), size_t(std::abs(slot_size)));
  dest = dest.first(d);
  // Here null is tested before the type pair, the reverse of convert_for_store, so a null source
  // succeeds for any pair.
  if (data_is_null(source)) {
    write_null_marker(dest);
    return 0;
  }
  // The tail is zeroed, so a 4-byte payload in an 8-byte slot is followed by four zero bytes; a
  // slot shorter than the payload keeps only its first bytes.
  auto copy_fixed = [&](std::span<const uint8_t> bytes) {
    std::fill(dest.begin(), dest.end(), 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), dest.size()), dest.begin());
  };
  // Text in a slot is blank-padded to the slot, whether it came as is or from
  // a display routine that gave fewer characters (a negative slot size).
  auto put_chars = [&](std::span<const uint8_t> chars) {
    // Three characters in a slot of five gain two blanks, while text longer than the slot is cut.
    size_t n = std::min(chars.size(), dest.size());
    std::copy_n(chars.begin(), n, dest.begin());
    std::fill(dest.begin() + ptrdiff_t(n), dest.end(), uint8_t(' '));
  };
  switch (slot_action(s, t)) {
    case StoreAction::kAsIs:
      put_chars(source);
      return 0;
    case StoreAction::kCopy: {
      size_t n = fixed_payload_size(t);
      // Leaving the switch leads to the common failure exit, which writes the null and returns -1.
      if (source.size() < n) break;
      copy_fixed(source.first(n));
      return 0;
    }
    case StoreAction::kConvert: {
      // The routine table has no numeric entries for DATE or TIME, so they borrow those of
      // INTEGER: DATE to REAL runs int_to_real.
      const ConvertRoutine& r = convert_value(as_number_type(s), as_number_type(t));
      // The routine writes to a full-size buffer, not the slot, because the slot may be smaller
      // than the target payload.
      uint8_t buf[8] = {};
      size_t n = fixed_payload_size(t);
      if (r.kind != ConvertKind::kNumeric || source.size() < fixed_payload_size(s)) break;
      r.numeric(cx, source, std::span<uint8_t>(buf, n));
      copy_fixed(std::span<const uint8_t>(buf, n));
      return 0;
    }
    case StoreAction::kToText: {
      std::string text;
      if (source.size() < fixed_payload_size(s)) break;
      // slot_size keeps its sign here, as the display routine takes it as its width, although dest
      // was measured by the absolute value.
      convert_value(s, kText).display(cx, source, slot_size, text);
      put_chars(as_bytes(text));
      return 0;
    }
    case StoreAction::kParse: {
      // An empty text is the null of the target type.
      if (source.empty()) {
        write_null_marker(dest);
        return 0;
      }
      uint8_t buf[8] = {};
      size_t n = fixed_payload_size(t);
      // Only status 0 fails, as in convert_for_store; a status of -1 is accepted.
      if (convert_value(s, t).parse(cx, source, std::span<uint8_t>(buf, n)) == 0) break;
      copy_fixed(std::span<const uint8_t>(buf, n));
      return 0;
    }
    case StoreAction::kRefuse: break;
  }
  // No type (TypeCode 0), a source shorter than its type, or a failed parse:
  // the slot holds the null and the caller learns of the failure.
  write_null_marker(dest);
  return -1;
}

std::string display_text(const ValueSpace& vs, FarPtr ref, int width) {
  unsigned t = vs.type_of(ref);
  // The null text is shown as set, at any width: fitting it into a field is
  // the caller's layout.
  if (vs.is_null(ref)) return vs.settings().null_text;
  if (val_is_text(t)) {
    auto c = vs.text_chars(ref);
    return std::string(c.begin(), c.end());
  }
  const ConvertRoutine& r = convert_value(t, kText);
  std::string out;
  // A type without a display routine, such as TypeCode 0, yields an empty string.
  if (r.kind == ConvertKind::kDisplay) r.display(vs.forms(), vs.data(ref), width, out);
  return out;
}

// The pair is checked before null, so a null source with no conversion gives the null FarPtr and
// not a null value of type t. Callers must keep those two results apart.
FarPtr convert_to_type(ValueSpace& vs, FarPtr src, unsigned t) {
  unsigned s = vs.type_of(src);
  const ConvertRoutine& r = convert_value(s, t);
  if (r.kind == ConvertKind::kNone) return FarPtr{};
  if (vs.is_null(src)) return vs.null_value(t);
  FormContext cx = vs.forms();
  auto data = vs.data(src);
  switch (r.kind) {
    case ConvertKind::kSame:
      // Between TEXT and NOTE the characters are the same but the type differs, so a new value is
      // built instead of a copy.
      if (s == t) return vs.copy(src);
      return vs.new_value(t, data);
    case ConvertKind::kNumeric: {
      uint8_t buf[8] = {};
      std::span<uint8_t> out(buf, fixed_payload_size(t));
      r.numeric(cx, data, out);
      // The routine may have written the null for a value out of range, and that result is
      // replaced by the shared null.
      if (data_is_null(out)) return vs.null_value(t);
      return vs.new_value(t, out);
    }
    case ConvertKind::kDisplay: {
      std::string text;
      r.display(cx, data, 0, text);
      return vs.new_value(t, as_bytes(text));
    }
    case ConvertKind::kParse: {
      if (data.empty()) return vs.null_value(t);
      uint8_t buf[8] = {};
      std::span<uint8_t> out(buf, fixed_payload_size(t));
      // Stricter than the store and slot paths: status -1, which they accept, is a failure here.
      if (r.parse(cx, data, out) < 1) return FarPtr{};
      return vs.new_value(t, out);
    }
    case ConvertKind::kNone: break;
  }
  return FarPtr{};
}

std::optional<int32_t> operand_integer(const ValueSpace& vs, FarPtr src) {
  std::vector<uint8_t> payload;
  if (!convert_for_store(vs, src, kInteger, payload) || payload.size() < 4) return std::nullopt;
  // Catches both a null source and a number too large for INTEGER, since convert_for_store reports
  // success for each.
  if (data_is_null(payload)) return std::nullopt;
  return int32_t(le32(payload.data()));
}

}  // namespace marlin
