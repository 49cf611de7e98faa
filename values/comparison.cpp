#include "values/comparison.h"

#include <array>
#include <cmath>
#include <string>

#include "values/character_case.h"
#include "values/conversion.h"
#include "values/currency.h"
#include "values/day_number.h"
#include "values/operator_tables.h"
#include "values/operators_support.h"
#include "values/settings.h"
#include "values/value.h"
#include "values/wildcard.h"

namespace marlin {
// Returns a view into the caller's bytes, not a copy, so those must outlive it. Only byte 32 is
// dropped; a text of blanks alone becomes empty.
std::span<const uint8_t> without_trailing_blanks(std::span<const uint8_t> text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.first(n);
}

namespace {

// Gives exactly one relation bit, which callers AND with a mask: 3 against 5 is less, and a mask
// of less and equal accepts it.
uint8_t relation_of_ints(int64_t l, int64_t r) { return l == r ? kRelEqual : (l < r ? kRelLess : kRelGreater); }

// REAL and DOUBLE: the difference decides, with the tolerance unless it is 0.
uint8_t relation_of_difference(const Settings& settings, double d) {
  // The bound is inclusive. With a tolerance of 0.01, a difference of 0.005 is equal, so "less or
  // equal" holds and "less" does not.
  if (!settings.tolerance_is_zero && std::fabs(d) <= double(settings.compare_tolerance)) return kRelEqual;
  if (d == 0) return kRelEqual;
  return d > 0 ? kRelGreater : kRelLess;
}

// Both sides pass through clear_low_bit before the subtraction; REAL values are subtracted without
// that step.
uint8_t relation_of_doubles(const Settings& settings, double l, double r) {
  return relation_of_difference(settings, clear_low_bit(l) - clear_low_bit(r));
}

WildcardRules wildcard_rules(const Settings& s) { return WildcardRules{s.multi_wildcard, s.single_wildcard, s.case_sensitive}; }

// Expects a mask already cut down with kRelMask, because the test is for exact values and another
// selector bit would make it fail.
bool is_equality(uint8_t m) { return m == kSelEq || m == kSelNe; }

// Texts under a comparison mask: = and <> of the converting comparison match
// the left text against the right one as a pattern; everything else orders
// the bytes, with the case rule of = and <> when case_sensitive is on.
uint8_t texts_relation(const Settings& settings, uint8_t m, bool convert, std::span<const uint8_t> left,
                       std::span<const uint8_t> right) {
  if (convert && is_equality(m)) {
    bool match = wildcard_match(without_trailing_blanks(left), without_trailing_blanks(right), wildcard_rules(settings));
    // A failed match has no direction, so both unequal bits are set: <> accepts that and = does
    // not.
    return match ? kRelEqual : uint8_t(kRelLess | kRelGreater);
  }
  // Case counts for = and <> only. With case_sensitive on, "abc" = "ABC" is false, yet "abc" <=
  // "ABC" is true because ordering still folds the letters.
  return text_relation(left, right, is_equality(m) && settings.case_sensitive);
}

// A DATE or TIME against a text pattern. Without wildcard components the text
// is an ordinary date or time and every relation compares by value; with
// them, = is the component match, <> its negation, and the ordering relations
// (which a pattern cannot define) give the match as well.
bool pattern_comparison(ValueSpace& vs, uint8_t m, const Operand& left, FarPtr right) {
  PatternCapture capture;
  // The parser reports wildcard components through the capture, so it must be attached to the
  // forms before the parse.
  FormContext cx = vs.forms(&capture);
  const ConvertRoutine& routine = convert_value(vs.type_of(right), left.type);
  if (routine.kind != ConvertKind::kParse || !routine.parse) return false;
  std::array<uint8_t, 8> payload{};
  // A text that does not parse fails under every relation, <> included, because this return comes
  // before the negation at the end.
  if (routine.parse(cx, vs.text_chars(right), payload) < 1) return false;
  if (!capture.has_wildcard) return (relation_of_ints(left.i, le32s(payload.data())) & m) != 0;

  std::array<int32_t, 3> actual{};
  bool bc = false;
  if (left.type == kDate) {
    CalendarDate date = date_decode(left.i);
    actual = {date.year, date.month, date.day};
    bc = date.bc;
  } else {
    int64_t s = left.i;
    // Splits seconds into hours, minutes and seconds: 45296 gives 12, 34 and 56.
    actual = {int32_t(s / 3600), int32_t(s / 60 % 60), int32_t(s % 60)};
  }
  bool match = true;
  for (int k = 0; k < 3; ++k) {
    // A wildcard component is skipped whole. For a date's year that skips the era test too.
    if (capture.any[k]) continue;
    if (capture.value[k] != actual[k]) match = false;
    if (k == 0 && left.type == kDate && capture.bc != bc) match = false;
  }
  return m == kSelNe ? !match : match;
}

}  // namespace

uint8_t relation_of_prepared_doubles(const Settings& settings, double left, double right) {
  return relation_of_doubles(settings, left, right);
}

uint8_t relation_of_real_difference(const Settings& settings, double difference) {
  return relation_of_difference(settings, difference);
}

// Takes a full selector and cuts it down to the relation bits; the converting reading applies
// whatever the selector says, so under = and <> the right text is a pattern.
uint8_t converting_text_relation(const Settings& settings, uint8_t mask, std::span<const uint8_t> left,
                                 std::span<const uint8_t> right) {
  return texts_relation(settings, mask & kRelMask, true, left, right);
}

uint8_t two_texts_relation(const Settings& settings, uint8_t selector, std::span<const uint8_t> left,
                           std::span<const uint8_t> right) {
  return texts_relation(settings, selector & kRelMask, (selector & kSelConvert) != 0, left, right);
}

uint8_t text_relation(std::span<const uint8_t> left, std::span<const uint8_t> right, bool exact_case) {
  left = without_trailing_blanks(left);
  right = without_trailing_blanks(right);
  size_t n = std::min(left.size(), right.size());
  for (size_t k = 0; k < n; ++k) {
    uint8_t a = left[k], b = right[k];
    // Only a-z is folded, so accented letters differ by their byte values even when case is
    // ignored.
    if (!exact_case) {
      a = fold_ascii_upper(a);
      b = fold_ascii_upper(b);
    }
    // Bytes order as signed numbers: 128..255 come before 0..127.
    int diff = int(int8_t(a)) - int(int8_t(b));
    if (diff != 0) return diff > 0 ? kRelGreater : kRelLess;
  }
  // With the common part equal, the shorter text comes first: "AB" is less than "ABC", by lengths
  // 2 and 3.
  return relation_of_ints(int64_t(left.size()), int64_t(right.size()));
}

// Does not look for nulls: a null's marker would be ordered like any number, so callers must
// settle nulls first, as compare_values and op_between do.
uint8_t relation_by_type(const Settings& settings, TypeCode t, std::span<const uint8_t> left,
                         std::span<const uint8_t> right, bool exact_case) {
  // Callers outside the services hand in raw slot bytes: too few of them for
  // the type is a refused operand, never a read past their end.
  size_t need = fixed_payload_size(t);
  if (left.size() < need || right.size() < need) type_error();
  switch (t) {
    case kInteger:
    case kDate:
    case kTime:
      return relation_of_ints(le32s(left.data()), le32s(right.data()));
    case kReal:
      // Widened before subtracting, so the difference is not rounded to float precision before the
      // tolerance is applied.
      return relation_of_difference(settings, double(le_float(left.data())) - double(le_float(right.data())));
    case kDouble:
      return relation_of_doubles(settings, le_double(left.data()), le_double(right.data()));
    case kCurrency:
      // Compared as whole scaled amounts, so the tolerance has no part in it.
      return relation_of_ints(currency_scaled(read_currency(left)), currency_scaled(read_currency(right)));
    case kText:
    case kNote:
      return text_relation(left, right, exact_case);
    default:
      type_error();
  }
}

namespace {

// The general comparison.
[[gnu::noinline]] FarPtr compare_values(ValueSpace& vs, uint8_t selector, FarPtr left, FarPtr right);

// A comparison with a null operand: two nulls are equal, a null and a value
// are only unequal.
FarPtr null_comparison(const ValueSpace& vs, uint8_t m, bool both_null) {
  return vs.condition(both_null ? (m & kRelEqual) != 0 : m == kSelNe);
}

// Four bytes at a time: texts of 4 to 8 characters, most names and codes,
// take two overlapping reads.
bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  const uint8_t* p = a.data();
  const uint8_t* q = b.data();
  for (; n > 8; n -= 4, p += 4, q += 4)
    if (le32(p) != le32(q)) return false;
  if (n >= 4) return le32(p) == le32(q) && le32(p + n - 4) == le32(q + n - 4);
  for (; n > 0; --n)
    if (*p++ != *q++) return false;
  return true;
}

}  // namespace

FarPtr op_compare(ValueSpace& vs, uint8_t selector, FarPtr left, FarPtr right) {
  // Two INTEGERs or two TEXTs, the common cases, read in place with one range
  // test each; both kinds of comparison agree on them (the converting one
  // prepares two INTEGERs as integers and two TEXTs as texts), after the same
  // release and null tests, so the general operand records are skipped.
  const uint8_t m = selector & kRelMask;
  uint32_t lbits, rbits;
  std::span<const uint8_t> lchars, rchars;
  if (vs.integer_bits(left, lbits)) {
    if (!vs.integer_bits(right, rbits)) return compare_values(vs, selector, left, right);
    vs.release(right);
    vs.release(left);
    const bool lnull = lbits == kNullMarker, rnull = rbits == kNullMarker;
    if (lnull | rnull) return null_comparison(vs, m, lnull && rnull);
    return vs.condition((relation_of_ints(int32_t(lbits), int32_t(rbits)) & m) != 0);
  }
  if (!vs.text_bytes(left, lchars) || !vs.text_bytes(right, rchars)) return compare_values(vs, selector, left, right);
  vs.release(right);
  vs.release(left);
  // The null test is the marker in the first four characters, as is_null
  // makes it.
  const bool lnull = lchars.size() >= 4 && le32(lchars.data()) == kNullMarker;
  const bool rnull = rchars.size() >= 4 && le32(rchars.data()) == kNullMarker;
  if (lnull | rnull) return null_comparison(vs, m, lnull && rnull);
  // The same characters up to their trailing blanks are equal under every
  // relation, case rule and pattern (a pattern matches its own characters).
  lchars = without_trailing_blanks(lchars);
  rchars = without_trailing_blanks(rchars);
  if (same_bytes(lchars, rchars)) return vs.condition((m & kRelEqual) != 0);
  return vs.condition((two_texts_relation(vs.settings(), selector, lchars, rchars) & m) != 0);
}

namespace {

// A CURRENCY or INTEGER operand as the converting comparison prepares it.
double amount_as_double(const ValueSpace& vs, TypeCode t, FarPtr ref) {
  if (t == kInteger) return vs.read_int32(ref);
  return currency_to_double(vs.read_currency(ref), vs.settings().currency_decimals).value_or(0.0);
}

// Numbers decided without the general operand records, after the same
// release and null tests: two values of one fixed-size type other than
// INTEGER (which op_compare takes), by the type's own relation, which both
// kinds of comparison come to (the converting one prepares DATEs and TIMEs
// as integers, DOUBLEs and REALs as themselves) except for two CURRENCYs,
// which it takes as doubles; and, converting, a CURRENCY against a CURRENCY
// or an INTEGER (either side first), both as doubles as its type table
// prepares them. False for every other pair.
bool compare_numbers(ValueSpace& vs, uint8_t selector, FarPtr left, FarPtr right, FarPtr& result) {
  const TypeCode lt = vs.type_of(left), rt = vs.type_of(right);
  const bool convert = (selector & kSelConvert) != 0;
  const bool amounts =
      convert && (lt == kCurrency ? (rt == kCurrency || rt == kInteger) : (lt == kInteger && rt == kCurrency));
  const bool own_relation = !amounts && lt == rt && lt >= kReal && lt <= kDouble && lt != kText;
  if (!amounts && !own_relation) return false;
  const uint8_t m = selector & kRelMask;
  vs.release(right);
  vs.release(left);
  const bool lnull = vs.is_null(left), rnull = vs.is_null(right);
  if (lnull | rnull) {
    result = null_comparison(vs, m, lnull && rnull);
    return true;
  }
  const uint8_t relation =
      amounts ? relation_of_doubles(vs.settings(), amount_as_double(vs, lt, left), amount_as_double(vs, rt, right))
              : relation_by_type(vs.settings(), lt, vs.data(left), vs.data(right));
  result = vs.condition((relation & m) != 0);
  return true;
}

FarPtr compare_values(ValueSpace& vs, uint8_t selector, FarPtr left, FarPtr right) {
  const uint8_t m = selector & kRelMask;
  const bool convert = (selector & kSelConvert) != 0;
  if (FarPtr result; compare_numbers(vs, selector, left, right, result)) return result;
  const Settings& settings = vs.settings();
  release_operands(vs, {right, left});
  Operand l = read_operand(vs, left);
  Operand r = read_operand(vs, right);

  if (!convert && (l.type != r.type || !is_data_type(l.type))) type_error();
  if (l.null || r.null) return null_comparison(vs, m, l.null && r.null);

  uint8_t relation;
  if (!convert) {
    if (val_is_text(l.type))
      relation = texts_relation(settings, m, false, vs.text_chars(left), vs.text_chars(right));
    else
      relation = relation_by_type(settings, l.type, vs.data(left), vs.data(right));
    return vs.condition((relation & m) != 0);
  }

  val_check_type(l.type);
  val_check_type(r.type);
  switch (comparison_prep(l.type, r.type)) {
    case kPrepInteger:
      relation = relation_of_ints(l.i, r.i);
      break;
    case kPrepReal:
      relation = relation_of_difference(settings, double(l.f) - double(narrow_to_float(operand_double(vs, r))));
      break;
    case kPrepDouble6:
    case kPrepDouble7:
    case kPrepDouble100:
    case kPrepDoubleCurrency:
      relation = relation_of_doubles(settings, operand_double(vs, l), operand_double(vs, r));
      break;
    case kPrepText:
      relation = texts_relation(settings, m, true, vs.text_chars(left), vs.text_chars(right));
      break;
    case kPrepRightToText: {
      std::string shown = display_text(vs, right, 0);
      relation = texts_relation(settings, m, true, vs.text_chars(left), bytes_of(shown));
      break;
    }
    case kPrepParseRight: {
      const ConvertRoutine& routine = convert_value(r.type, l.type);
      if (routine.kind != ConvertKind::kParse || !routine.parse) type_error();
      std::array<uint8_t, 8> parsed{};
      std::span<uint8_t> dst(parsed.data(), fixed_payload_size(l.type));
      if (routine.parse(vs.forms(), vs.text_chars(right), dst) < 1) return vs.false_value();
      relation = relation_by_type(settings, l.type, vs.data(left), dst);
      break;
    }
    case kPrepDateTimePattern:
      return vs.condition(pattern_comparison(vs, m, l, right));
    default:
      type_error();
  }
  return vs.condition((relation & m) != 0);
}

}  // namespace

FarPtr op_contains(ValueSpace& vs, bool negate, FarPtr left, FarPtr right) {
  release_operands(vs, {right, left});
  TypeCode lt = vs.type_of(left), rt = vs.type_of(right);
  if (!val_is_text(lt) || !val_is_text(rt)) type_error();
  if (vs.is_null(left) || vs.is_null(right)) return vs.condition(negate);
  std::span<const uint8_t> text = without_trailing_blanks(vs.text_chars(left));
  std::span<const uint8_t> part = without_trailing_blanks(vs.text_chars(right));
  if (part.empty()) return vs.condition(negate);
  const Settings& settings = vs.settings();
  std::string pattern;
  pattern.reserve(part.size() + 2);
  pattern.push_back(char(settings.multi_wildcard));
  pattern.append(part.begin(), part.end());
  pattern.push_back(char(settings.multi_wildcard));
  bool found = wildcard_match(text, bytes_of(pattern), wildcard_rules(settings));
  return vs.condition(found != negate);
}

FarPtr op_between(ValueSpace& vs, bool negate, FarPtr value, FarPtr low, FarPtr high) {
  release_operands(vs, {high, low, value});
  auto as_text_type = [](TypeCode t) { return t == kNote ? kText : t; };
  TypeCode vt = as_text_type(vs.type_of(value));
  if (!is_data_type(vt)) type_error();
  std::span<const uint8_t> vdata = vs.data(value);
  bool vnull = vs.is_null(value);
  FormContext cx = vs.forms();

  // A bound of another type is converted into the value's type in a slot of
  // 50 bytes; one that does not parse is null there.
  constexpr int kSlotSize = 50;
  std::array<uint8_t, kSlotSize> slots[2]{};
  FarPtr bounds[2] = {low, high};
  bool result = true;
  for (int k = 0; k < 2; ++k) {
    TypeCode bt = as_text_type(vs.type_of(bounds[k]));
    if (!is_data_type(bt)) type_error();
    std::span<const uint8_t> bdata = vs.data(bounds[k]);
    bool bnull;
    if (bt != vt) {
      convert_to_slot(cx, bt, vt, bdata, slots[k], kSlotSize);
      bdata = slots[k];
      bnull = data_is_null(bdata);
    } else {
      bnull = vs.is_null(bounds[k]);
    }
    // The condition evaluator's null rule: two nulls satisfy >= and <=, one
    // null satisfies neither.
    bool ok;
    if (vnull || bnull) {
      ok = vnull && bnull;
    } else {
      uint8_t rel = relation_by_type(vs.settings(), vt, vdata, bdata);
      uint8_t wanted = k == 0 ? uint8_t(kRelEqual | kRelGreater) : uint8_t(kRelEqual | kRelLess);
      ok = (rel & wanted) != 0;
    }
    result = result && ok;
  }
  return vs.condition(result != negate);
}

FarPtr op_null_test(ValueSpace& vs, bool exists, FarPtr operand) {
  release_operands(vs, {operand});
  return vs.condition(vs.is_null(operand) != exists);
}

FarPtr op_row_counter_compare(ValueSpace& vs, const RowCounter* counter, uint8_t selector, FarPtr operand) {
  release_operands(vs, {operand});
  TypeCode t = vs.type_of(operand);
  if (vs.is_null(operand)) throw AbortEvaluation(1, kConversionRefusedCode);
  int32_t limit;
  if (t == kInteger) {
    limit = vs.read_int32(operand);
  } else if (val_is_text(t)) {
    const ConvertRoutine& routine = convert_value(t, kInteger);
    std::array<uint8_t, 4> parsed{};
    if (!routine.parse || routine.parse(vs.forms(), vs.text_chars(operand), parsed) < 1)
      throw AbortEvaluation(1, kConversionRefusedCode);
    limit = le32s(parsed.data());
  } else {
    throw AbortEvaluation(1, kConversionRefusedCode);
  }
  int32_t rows = counter ? counter->row_counter() : 0;
  return vs.condition((relation_of_ints(rows, limit) & selector & kRelMask) != 0);
}

}  // namespace marlin
