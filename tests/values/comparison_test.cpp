/*
 * Runs the comparison operators on operands made by the fixture and reads each answer back as a
 * bool, or as an abort code where the operands are refused. Most expectations are written out by
 * hand, while three tests work out the same relation by two routes and require equal answers,
 * which guards the shortcuts for common type pairs. The operators release their operands, so
 * values are made afresh for each call, and those three tests end by checking that the arena is
 * empty. Case rule, tolerance and currency decimals live in the shared settings and must be set
 * before the comparison they are meant to affect.
 */
#include "values/comparison.h"

#include <cmath>
#include <string>

#include "tests/values/operator_fixture.h"
#include "values/operator_tables.h"

namespace marlin::testing {
namespace {

// Selectors: plain and converting.
constexpr uint8_t EQ = kSelEq, NE = kSelNe, LT = kSelLt, LE = kSelLe, GT = kSelGt, GE = kSelGe;
// The plain and the converting form of a relation differ in this one bit. The cast is needed
// because the | operator yields an int.
constexpr uint8_t conv(uint8_t sel) { return uint8_t(sel | kSelConvert); }

// A pointer passed to these helpers is used up by the comparison and must not be passed again.
class Comparisons : public OperatorTest {
 protected:
  bool cmp(uint8_t sel, FarPtr l, FarPtr r) { return truth(op_compare(values_, sel, l, r)); }
  // Makes the left operand first, so that the comparison releases both.
  template <class Left, class Right>
  bool cmp_made(uint8_t sel, Left make_left, Right make_right) {
    // Two statements are needed: as arguments of one call, the makers could run in either order.
    // The tests that check the arena count make their operands through here for that reason.
    FarPtr l = make_left();
    FarPtr r = make_right();
    return cmp(sel, l, r);
  }
};

// Two nulls are equal, so they satisfy =, <= and >= and fail the other relations. One null beside
// a value satisfies <> alone.
TEST_F(Comparisons, NullRules) {
  struct Case { uint8_t sel; bool left_null, right_null; bool want; };
  const Case cases[] = {
      {EQ, true, true, true},   {NE, true, true, false}, {LE, true, true, true},  {GE, true, true, true},
      {LT, true, true, false},  {LT, true, false, false}, {NE, true, false, true}, {EQ, false, true, false},
      {GT, false, true, false}, {GE, true, false, false},
  };
  for (const Case& c : cases) {
    for (TypeCode type : {kInteger, kText}) {
      // Each case runs four times: as INTEGER and as TEXT, plain and converting.
      for (uint8_t sel : {c.sel, conv(c.sel)}) {
        // A lambda rather than a variable, because the comparison releases the value it is given.
        auto value = [&] { return type == kInteger ? I(5) : T("five"); };
        FarPtr l = c.left_null ? Null(type) : value();
        FarPtr r = c.right_null ? Null(type) : value();
        EXPECT_EQ(cmp(sel, l, r), c.want) << int(sel) << " " << c.left_null << c.right_null << " type " << type;
      }
    }
  }
  // A text is null by the marker in its first four characters, whatever
  // follows; a shorter one never is.
  for (uint8_t sel : {EQ, conv(EQ)}) {
    // The literal is split because the "a" of "and" is a hex digit and would otherwise become part
    // of the \x7F escape.
    EXPECT_TRUE(cmp(sel, T("\xFF\xFF\xFF\x7F" "and more"), Null(kText)));
    EXPECT_FALSE(cmp(sel, T("\xFF\xFF\x7F"), Null(kText)));
    // Three marker characters are ordinary text, so these two are equal by content and not as two
    // nulls.
    EXPECT_TRUE(cmp(sel, T("\xFF\xFF\x7F"), T("\xFF\xFF\x7F")));
  }
  // With conversion a null never meets the type table: no type error.
  EXPECT_FALSE(cmp(conv(EQ), Null(kDate), I(1)));
  EXPECT_TRUE(cmp(conv(NE), Day(2000, 1, 1), Null(kInteger)));
}

TEST_F(Comparisons, PlainFormWantsEqualTypes) {
  EXPECT_EQ(abort_code([&] { cmp(EQ, I(5), T("5")); }), 2179);
  // The plain form checks types before nulls, so even two nulls of different types are refused.
  EXPECT_EQ(abort_code([&] { cmp(EQ, Null(kInteger), Null(kDouble)); }), 2179);
  // Conversion does not cover every pair. INTEGER with DATE is still refused, although the same
  // pair gets an answer once one side is null.
  EXPECT_EQ(abort_code([&] { cmp(conv(EQ), I(5), Day(2000, 1, 1)); }), 2179);
  EXPECT_EQ(abort_code([&] { cmp(conv(LT), Time(5), C(5)); }), 2179);
}

TEST_F(Comparisons, NumbersByType) {
  EXPECT_TRUE(cmp(LT, I(-5), I(3)));
  EXPECT_TRUE(cmp(GE, Day(2000, 1, 2), Day(2000, 1, 1)));
  EXPECT_TRUE(cmp(GT, C(-1), C(-2)));
  EXPECT_TRUE(cmp(EQ, C(1'0000), C(1'0000)));
  // The sign has to decide before the size: by magnitude alone the left amount would be the larger
  // one.
  EXPECT_TRUE(cmp(LT, C(-1'0000'0000), C(9999)));
  EXPECT_TRUE(cmp(LE, R(1.5f), R(1.5f)));
  // DOUBLEs lose their lowest bit before they are compared.
  EXPECT_TRUE(cmp(EQ, F(1.0), F(std::nextafter(1.0, 2.0))));
  // The same pair is compared again after the tolerance is set; the gap of 0.004 counts until
  // then.
  EXPECT_FALSE(cmp(EQ, F(1.004), F(1.0)));
  settings_.set_compare_tolerance(0.01f);
  EXPECT_TRUE(cmp(EQ, F(1.004), F(1.0)));
  EXPECT_TRUE(cmp(EQ, R(2.005f), R(2.0f)));
  // The tolerance also governs the order. 0.995 is 0.005 below 1.0, within 0.01, so it counts as
  // equal and not as less; 0.98 is 0.02 below and does count as less.
  EXPECT_FALSE(cmp(LT, F(0.995), F(1.0)));
  EXPECT_TRUE(cmp(LT, F(0.98), F(1.0)));
}

TEST_F(Comparisons, ConvertingNumbersOfDifferentTypes) {
  EXPECT_TRUE(cmp(conv(EQ), I(3), F(3.0)));
  EXPECT_TRUE(cmp(conv(LT), I(3), R(3.5f)));
  // C takes the scaled amount, which with two decimals makes 350 stand for 3.50 and 999 for 9.99.
  EXPECT_TRUE(cmp(conv(EQ), C(350), F(3.5)));
  EXPECT_TRUE(cmp(conv(GT), F(10), C(999)));
  // REAL on the left: the right operand is narrowed to single precision.
  EXPECT_TRUE(cmp(conv(EQ), R(0.1f), F(0.1)));
  // With the DOUBLE on the left nothing is narrowed. 0.1f widens to about 0.1000000015, which
  // differs from 0.1, so swapping the operands changes the answer.
  EXPECT_FALSE(cmp(conv(EQ), F(0.1), R(0.1f)));
  // 1e300 is far beyond the single-precision limit of about 3.4e38, yet after narrowing it must
  // still compare as larger than 1.0.
  EXPECT_TRUE(cmp(conv(LT), R(1.0f), F(1e300)));
}

TEST_F(Comparisons, Texts) {
  struct Case { uint8_t sel; const char* l; const char* r; bool want; bool want_case_sensitive; };
  // The case rule affects equality but not the order in these rows: "abc" is below "ABD" under
  // both, although "a" is 97 and "A" is 65. Trailing spaces do not count. Characters from 0x80 up
  // sort before ASCII, as signed bytes would: 0x80 reads as -128.
  const Case cases[] = {
      {EQ, "abc", "ABC", true, false},   {NE, "abc", "ABC", false, true}, {LT, "abc", "ABD", true, true},
      {GT, "abd", "ABC", true, true},    {EQ, "abc  ", "abc", true, true}, {LT, "ab", "abc", true, true},
      {GT, "abc", "ab", true, true},     {LT, "\x80", "A", true, true},   {GT, "a", "\xFF", true, true},
      {EQ, "J*N", "JOHNSON", false, false},
  };
  for (const Case& c : cases) {
    settings_.case_sensitive = false;
    EXPECT_EQ(cmp(c.sel, T(c.l), T(c.r)), c.want) << c.l << " " << int(c.sel) << " " << c.r;
    settings_.case_sensitive = true;
    EXPECT_EQ(cmp(c.sel, T(c.l), T(c.r)), c.want_case_sensitive) << c.l << " " << int(c.sel) << " " << c.r;
  }
  // The loop leaves the case rule on, and the NOTE comparison below needs it off.
  settings_.case_sensitive = false;
  EXPECT_TRUE(cmp(EQ, Note("same"), Note("SAME")));
}

// Two INTEGERs and two TEXTs are decided in place; DATEs take the relation of
// the other fixed-size types and NOTEs the general reading of the operands.
// Each pair must come out the same both ways, under every relation, plain and
// converting, with either case rule.
TEST_F(Comparisons, SameTypePairsAgreeWithOtherPaths) {
  auto compare = [&](uint8_t sel, auto make, auto l, auto r) {
    // The makers are passed on uncalled, so that cmp_made decides when each operand comes into
    // being.
    return cmp_made(sel, [&] { return make(l); }, [&] { return make(r); });
  };
  auto integer = [&](int32_t v) { return I(v); };
  // The number goes in as it is rather than as a calendar day, so a DATE can carry the same
  // extremes as an INTEGER.
  auto date = [&](int32_t v) { return values_.new_date(v); };
  auto text = [&](const char* s) { return T(s); };
  auto note = [&](const char* s) { return Note(s); };
  const uint8_t selectors[] = {EQ, NE, LT, LE, GT, GE, conv(EQ), conv(NE), conv(LT), conv(LE), conv(GT), conv(GE)};
  const std::pair<int32_t, int32_t> numbers[] = {{5, 5}, {-5, 3}, {3, -5}, {0x7FFFFFFE, 0x7FFFFFFF},
                                                 {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 7}, {INT32_MIN, 0}};
  for (uint8_t sel : selectors) {
    for (auto [l, r] : numbers)
      EXPECT_EQ(compare(sel, integer, l, r), compare(sel, date, l, r)) << int(sel) << " " << l << " " << r;
  }
  // Among these pairs the first difference falls on the fifth, eighth, ninth or seventeenth
  // character, so a path that reads several characters at a time is tried in its first step, in
  // later ones and in the remainder.
  const std::pair<const char*, const char*> texts[] = {
      {"PARIS", "PARIS"},   {"PARIS  ", "PARIS"}, {"paris", "PARIS"}, {"PARIS", "PARIT"}, {"PARI", "PARIS"},
      {"J*N", "J*N"},       {"JOHNSON", "J*N"},   {"JOHN", "J?HN"},   {"   ", " "},       {"\x80", "A"},
      {"ab  c", "ab c"},    {"\xFF\xFF\xFF\x7F" "x", "\xFF\xFF\xFF\x7F"}, {"\xFF\xFF\xFF\x7F", "PARIS"},
      {"AB", "AC"},         {"ABCDEFGHI", "ABCDEFGHJ"}, {"ABCDEFGHI", "ABCDXFGHI"},
      {"PARIS-0042-LONDON", "PARIS-0042-LONDON"}, {"PARIS-0042-LONDON", "PARIS-0042-LONDOM"},
      {"PARIS-0042-LONDON", "PARIS-0x42-LONDON"},
  };
  for (bool case_sensitive : {false, true}) {
    settings_.case_sensitive = case_sensitive;
    for (uint8_t sel : selectors) {
      for (auto [l, r] : texts) {
        EXPECT_EQ(compare(sel, text, l, r), compare(sel, note, l, r)) << int(sel) << " '" << l << "' '" << r << "'";
        // Order and wildcard matching are not symmetric, so each pair is also swapped: "J*N" then
        // stands on the left as well as on the right.
        EXPECT_EQ(compare(sel, text, r, l), compare(sel, note, r, l)) << int(sel) << " '" << r << "' '" << l << "'";
      }
    }
  }
  // A count of zero shows that both operands were released on every path taken above, including
  // the answers that were false.
  EXPECT_EQ(values_.arena().count(), 0);
}

// The other fixed-size types are decided by their own relation, apart from
// the operand records; each pair must come out as it does through another
// path: TIMEs as INTEGERs, two CURRENCYs (plain) as their scaled INTEGERs,
// two DOUBLEs or REALs as the converting comparison of one with an INTEGER.
TEST_F(Comparisons, FixedSizeTypesAgreeWithOtherPaths) {
  const uint8_t plain[] = {EQ, NE, LT, LE, GT, GE};
  // 86399 is 23:59:59 in seconds, the last second of a day.
  const std::pair<int32_t, int32_t> pairs[] = {{5, 5}, {5, 6}, {6, 5}, {-3, 3}, {0, 0}, {86399, 0}, {100000, 99999}};
  // With a tolerance of 2, the DOUBLEs 5 and 6 are equal. Both paths have to apply it alike, under
  // the order relations as well.
  for (float tolerance : {0.0f, 2.0f}) {
    settings_.set_compare_tolerance(tolerance);
    for (uint8_t sel : plain) {
      for (auto [a, b] : pairs) {
        const std::string what = std::to_string(sel) + " " + std::to_string(a) + " " + std::to_string(b);
        for (uint8_t s : {sel, conv(sel)}) {
          EXPECT_EQ(cmp_made(s, [&] { return Time(a); }, [&] { return Time(b); }),
                    cmp_made(s, [&] { return I(a); }, [&] { return I(b); })) << what;
          // The reference side converts even when the pair under test is plain, because a plain
          // comparison of DOUBLE with INTEGER would abort.
          EXPECT_EQ(cmp_made(s, [&] { return F(a); }, [&] { return F(b); }),
                    cmp_made(conv(sel), [&] { return F(a); }, [&] { return I(b); })) << what;
          EXPECT_EQ(cmp_made(s, [&] { return R(float(a)); }, [&] { return R(float(b)); }),
                    cmp_made(conv(sel), [&] { return R(float(a)); }, [&] { return I(b); })) << what;
        }
        // This stands outside the loop over both forms because the agreement with scaled INTEGERs
        // is checked for the plain form only.
        EXPECT_EQ(cmp_made(sel, [&] { return C(a); }, [&] { return C(b); }),
                  cmp_made(sel, [&] { return I(a); }, [&] { return I(b); })) << what;
      }
      for (TypeCode t : {kReal, kDate, kTime, kCurrency, kDouble}) {
        // The kRelEqual bit marks the relations that include equality, which are the ones two
        // nulls satisfy.
        EXPECT_EQ(cmp_made(sel, [&] { return Null(t); }, [&] { return Null(t); }), (sel & kRelEqual) != 0) << t;
        EXPECT_EQ(cmp_made(conv(sel), [&] { return Null(t); }, [&] { return Null(t); }), (sel & kRelEqual) != 0) << t;
      }
      EXPECT_EQ(cmp_made(sel, [&] { return Day(2000, 1, 1); }, [&] { return Null(kDate); }), sel == NE);
    }
  }
  EXPECT_EQ(values_.arena().count(), 0);
}

// A CURRENCY against an INTEGER or a CURRENCY is decided apart from the
// operand records; the same amounts given as DOUBLEs take the general path.
TEST_F(Comparisons, AmountsAgreeWithTheSameValuesAsDoubles) {
  const uint8_t selectors[] = {conv(EQ), conv(NE), conv(LT), conv(LE), conv(GT), conv(GE)};
  // With two decimals, 50000 is exactly 500, and 1201 is 12.01, which equals 12 only under the
  // tolerance of 0.05. Without decimals, 1235 meets the INTEGER 1235.
  const int64_t amounts[] = {0, 1, -1, 1201, 1234, 1235, 123400, -99999, 50000, 99999999};
  const int32_t integers[] = {0, 12, -1, 500, 1235, 1000000};
  // The decimals are read at the time of the call, so 1234 becomes 12.34 or 1234 depending on the
  // loop below. Both results are dereferenced unchecked, so an amount added to the list must be
  // one the conversions accept.
  auto as_double = [&](int64_t scaled) {
    return F(*currency_to_double(*currency_from_scaled(scaled), settings_.currency_decimals));
  };
  for (float tolerance : {0.0f, 0.05f}) {
    settings_.set_compare_tolerance(tolerance);
    for (int16_t decimals : {int16_t(2), int16_t(0)}) {
      settings_.currency_decimals = decimals;
      for (uint8_t sel : selectors) {
        for (int64_t a : amounts) {
          for (int32_t i : integers) {
            const std::string what = std::to_string(sel) + " " + std::to_string(a) + " " + std::to_string(i);
            EXPECT_EQ(cmp_made(sel, [&] { return C(a); }, [&] { return I(i); }),
                      cmp_made(sel, [&] { return as_double(a); }, [&] { return F(i); })) << what;
            // With the INTEGER on the left, the amount must not be cut to a whole number: 12
            // against 12.34 has to differ when the tolerance is 0.
            EXPECT_EQ(cmp_made(sel, [&] { return I(i); }, [&] { return C(a); }),
                      cmp_made(sel, [&] { return F(i); }, [&] { return as_double(a); })) << what;
          }
          for (int64_t b : amounts) {
            EXPECT_EQ(cmp_made(sel, [&] { return C(a); }, [&] { return C(b); }),
                      cmp_made(sel, [&] { return C(a); }, [&] { return as_double(b); }))
                << int(sel) << " " << a << " " << b;
          }
          // Once an operand is null, its declared type must not influence the answer.
          EXPECT_EQ(cmp_made(sel, [&] { return C(a); }, [&] { return Null(kInteger); }),
                    cmp_made(sel, [&] { return C(a); }, [&] { return Null(kDouble); })) << int(sel) << " " << a;
        }
        EXPECT_EQ(cmp_made(sel, [&] { return Null(kCurrency); }, [&] { return Null(kInteger); }),
                  cmp_made(sel, [&] { return Null(kCurrency); }, [&] { return Null(kDouble); })) << int(sel);
      }
    }
  }
  EXPECT_EQ(values_.arena().count(), 0);
}

TEST_F(Comparisons, ConvertingEqualityIsAWildcardMatch) {
  EXPECT_TRUE(cmp(conv(EQ), T("JOHNSON"), T("J*N")));
  // The pattern has to cover the whole text. "J?HN" uses up "JOHN", and the "SON" left over makes
  // the match fail.
  EXPECT_FALSE(cmp(conv(EQ), T("JOHNSON"), T("J?HN")));
  EXPECT_TRUE(cmp(conv(NE), T("JOHNSON"), T("J?HN")));
  EXPECT_TRUE(cmp(conv(EQ), T("Jones  "), T("J*")));
  EXPECT_TRUE(cmp(conv(EQ), T("anything"), T("**")));
  EXPECT_TRUE(cmp(conv(EQ), T("MIXED"), Note("m?xed")));
  // Only = and <> match patterns; the plain form compares characters.
  EXPECT_FALSE(cmp(EQ, T("JOHNSON"), T("J*N")));
  // Taken as a character, "*" is 42 and sorts before "O", which is 79.
  EXPECT_TRUE(cmp(conv(LT), T("J*N"), T("JOHNSON")));
  settings_.case_sensitive = true;
  EXPECT_FALSE(cmp(conv(EQ), T("johnson"), T("J*N")));
}

TEST_F(Comparisons, ConvertingTextsAndValues) {
  // A number against a text parses the text in the number's type.
  EXPECT_TRUE(cmp(conv(EQ), I(5), T("5")));
  // Parsed, the text is 1000 and larger than 5. As characters, "5" would sort after "1" and the
  // answer would be false.
  EXPECT_TRUE(cmp(conv(LT), I(5), T("1,000")));
  EXPECT_FALSE(cmp(conv(EQ), I(5), T("abc")));
  // A text that does not parse fails both = and <>, so <> is not simply the opposite of = here.
  // This also differs from a null operand, which satisfies <>.
  EXPECT_FALSE(cmp(conv(NE), I(5), T("abc")));
  EXPECT_TRUE(cmp(conv(EQ), C(1250), T("$12.50")));
  // A text against a number compares with the number's display text.
  EXPECT_TRUE(cmp(conv(EQ), T("123"), I(123)));
  EXPECT_FALSE(cmp(conv(EQ), T("12"), I(123)));
}

TEST_F(Comparisons, DatesAndTimesAgainstPatterns) {
  // Each comparison releases its operands: every call gets fresh ones.
  auto d = [&] { return Day(1988, 12, 31); };
  EXPECT_TRUE(cmp(conv(EQ), d(), T("12/31/88")));
  EXPECT_FALSE(cmp(conv(EQ), d(), T("12/30/88")));
  EXPECT_TRUE(cmp(conv(GT), d(), T("12/30/88")));
  // A star stands for one part of the date, leaving the other parts to be compared.
  EXPECT_TRUE(cmp(conv(EQ), d(), T("12/*/88")));
  EXPECT_TRUE(cmp(conv(EQ), d(), T("*/31/*")));
  EXPECT_FALSE(cmp(conv(EQ), d(), T("11/*/88")));
  EXPECT_TRUE(cmp(conv(NE), d(), T("11/*/88")));
  EXPECT_FALSE(cmp(conv(EQ), d(), T("not a date")));
  // The value is 45000 seconds after midnight, which is 12:30:00.
  auto t = [&] { return Time(12 * 3600 + 30 * 60); };
  EXPECT_TRUE(cmp(conv(EQ), t(), T("12:30")));
  EXPECT_TRUE(cmp(conv(EQ), t(), T("12:*")));
  EXPECT_FALSE(cmp(conv(EQ), t(), T("13:*")));
}

TEST_F(Comparisons, Contains) {
  auto contains = [&](FarPtr l, FarPtr r, bool negate = false) { return truth(op_contains(values_, negate, l, r)); };
  EXPECT_TRUE(contains(T("ABCDEF"), T("cd")));
  EXPECT_FALSE(contains(T("ABCDEF"), T("dc")));
  EXPECT_TRUE(contains(T("ABCDEF"), T("dc"), true));
  EXPECT_TRUE(contains(T("ABCDEF"), T("B?D")));  // the part may hold wildcards
  // A part made of spaces alone is never found, so the negated form below is true for it.
  EXPECT_FALSE(contains(T("ABCDEF"), T("   ")));
  EXPECT_TRUE(contains(T("ABCDEF"), T("   "), true));
  // A null on either side counts as not contained, and negation turns that into true instead of
  // keeping it unknown.
  EXPECT_FALSE(contains(Null(kText), T("A")));
  EXPECT_TRUE(contains(T("A"), Null(kNote), true));
  EXPECT_TRUE(contains(Note("a note"), T("NOTE ")));
  // No conversion takes place here: an INTEGER operand is refused even though its digits occur in
  // the text.
  EXPECT_EQ(abort_code([&] { contains(T("123"), I(2)); }), 2179);
}

TEST_F(Comparisons, Between) {
  auto between = [&](FarPtr v, FarPtr lo, FarPtr hi, bool negate = false) {
    return truth(op_between(values_, negate, v, lo, hi));
  };
  EXPECT_TRUE(between(I(5), I(1), I(10)));
  // Both bounds belong to the range.
  EXPECT_TRUE(between(I(1), I(1), I(10)));
  EXPECT_FALSE(between(I(11), I(1), I(10)));
  EXPECT_TRUE(between(I(11), I(1), I(10), true));
  // The order ignores case. By raw character codes "c" is 99 and would lie above "D", which is 68.
  EXPECT_TRUE(between(T("cat"), T("B"), Note("D")));
  // A bound of another type is converted into the value's type.
  EXPECT_TRUE(between(I(5), T("1"), F(9.5)));
  EXPECT_TRUE(between(F(2.5), I(2), I(3)));
  // Nulls: two nulls satisfy >= and <=, one null satisfies neither.
  EXPECT_TRUE(between(Null(kInteger), Null(kInteger), Null(kInteger)));
  // The lower bound holds as null against null, but the null value fails <= 3, and both halves
  // must hold.
  EXPECT_FALSE(between(Null(kInteger), Null(kInteger), I(3)));
  EXPECT_FALSE(between(I(5), Null(kInteger), I(10)));
  EXPECT_FALSE(between(I(5), T("low"), I(10)));  // does not parse: a null bound
}

TEST_F(Comparisons, NullTests) {
  // The flag true asks for "is not null", and zero is a value like any other.
  EXPECT_TRUE(truth(op_null_test(values_, true, I(0))));
  EXPECT_FALSE(truth(op_null_test(values_, true, Null(kCurrency))));
  EXPECT_TRUE(truth(op_null_test(values_, false, Null(kText))));
  EXPECT_FALSE(truth(op_null_test(values_, false, T("abc"))));  // too short to carry the marker
  EXPECT_TRUE(truth(op_null_test(values_, false, T("\xFF\xFF\xFF\x7F" "and more"))));
}

// Stands in for a row engine with a counter that never moves, so the expected answers can be
// written down as constants.
class FixedRows : public RowCounter {
 public:
  explicit FixedRows(int32_t n) : n_(n) {}
  int32_t row_counter() const override { return n_; }

 private:
  int32_t n_;
};

TEST_F(Comparisons, RowCounter) {
  FixedRows rows(3);
  auto count = [&](uint8_t sel, FarPtr v) { return truth(op_row_counter_compare(values_, &rows, sel, v)); };
  EXPECT_TRUE(count(EQ, I(3)));
  // The counter is the left operand: this asks whether 3 < 4.
  EXPECT_TRUE(count(LT, I(4)));
  EXPECT_FALSE(count(GT, I(3)));
  EXPECT_TRUE(count(NE, I(-3)));
  EXPECT_TRUE(count(LE, T("3")));
  // Without a row engine the counter reads 0.
  EXPECT_TRUE(truth(op_row_counter_compare(values_, nullptr, EQ, I(0))));
  // Where an ordinary comparison would give an answer, the row counter aborts: on a null, on a
  // DOUBLE even if it is whole, and on a text that does not parse.
  EXPECT_EQ(abort_code([&] { count(EQ, Null(kInteger)); }), 2044);
  EXPECT_EQ(abort_code([&] { count(EQ, F(3)); }), 2044);
  EXPECT_EQ(abort_code([&] { count(EQ, T("three")); }), 2044);
}

}  // namespace
}  // namespace marlin::testing
