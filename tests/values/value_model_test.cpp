/*
 * Checks how values are represented: day numbers, currency digit words, doubles, temporaries in
 * the scratch arena, and conversions between types. The first tests call free functions; those on
 * ValueTest work in a value space whose arena behaves as a stack, so the order of making and
 * releasing matters. Null links the parts: a payload is null when its first four bytes are the
 * marker 0x7FFFFFFF, so INTEGER, TEXT and DOUBLE need care near that pattern. The number of
 * currency decimals is read from the settings when an amount is interpreted, not stored with it.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "tests/values/value_fixture.h"
#include "values/conversion.h"
#include "values/currency.h"
#include "values/day_number.h"

namespace marlin {
namespace {

using testing::ValueTest;

// Returns the number of the FatalError that f throws, or 0 when it throws nothing; another
// exception type is not caught and fails the test.
int fatal_number(auto&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.number;
  }
  return 0;
}

// ---- day numbers ----

struct DayCase {
  int32_t n;
  int32_t year;
  int month, day;
  bool bc;
  int weekday;
};

TEST(DayNumber, ReferencePointsBothWays) {
  // A year 0 BC lies between 1 BC and AD 1: from 1'460'604 to 1'460'970 are 366 days, the length
  // of a leap year.
  const DayCase cases[] = {
      {1, 3999, 1, 1, true, 1},
      {1'460'604, 1, 12, 31, true, 5},
      {1'460'970, 0, 12, 31, true, 0},
      {1'460'971, 1, 1, 1, false, 1},  // a Monday
      {2'154'566, 1900, 1, 1, false, 1},
      {2'180'133, 1970, 1, 1, false, 4},
      {2'191'090, 2000, 1, 1, false, 6},
      {2'186'766, 1988, 2, 29, false, 1},
      {5'113'029, 9999, 12, 31, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(date_encode(c.year, c.month, c.day, c.bc), c.n);
    CalendarDate d = date_decode(c.n);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.bc, c.bc);
    EXPECT_EQ(d.weekday, c.n % 7);
    EXPECT_EQ(d.weekday, c.weekday);
  }
}

TEST(DayNumber, EveryValidDayRoundTrips) {
  int32_t previous_day = 0;
  for (int32_t n = kFirstDayNumber; n <= kLastDayNumber; ++n) {
    CalendarDate d = date_decode(n);
    ASSERT_TRUE(date_is_valid(d.year, d.month, d.day, d.bc)) << n;
    ASSERT_EQ(date_encode(d.year, d.month, d.day, d.bc), n);
    // The round trip would still pass if both functions skipped the same day; the day of the month
    // must therefore rise by one or start again at 1.
    ASSERT_TRUE(d.day == previous_day + 1 || d.day == 1) << n;
    previous_day = d.day;
  }
}

TEST(DayNumber, Validity) {
  EXPECT_FALSE(date_is_valid(1900, 2, 29, false));
  EXPECT_TRUE(date_is_valid(2000, 2, 29, false));
  EXPECT_TRUE(date_is_valid(0, 2, 29, true));  // year 0 BC is a leap year
  EXPECT_FALSE(date_is_valid(10000, 1, 1, false));
  EXPECT_FALSE(date_is_valid(4000, 1, 1, true));
  // Year 0 exists only on the BC side, and 4000 BC lies before day number 1.
  EXPECT_FALSE(date_is_valid(0, 1, 1, false));
  EXPECT_FALSE(date_is_valid(1988, 4, 31, false));
  EXPECT_FALSE(date_is_valid(1988, 13, 1, false));
}

// ---- currency digits ----

TEST(Currency, DigitsMeanDifferentAmountsUnderDifferentDecimals) {
  CurrencyDigits d{{4567, 1230, 0, 0}};
  // The lowest word comes first: 1230 * 10'000 + 4567 is 12'304'567. The digits do not record
  // their decimals, so the same words are 123'045.67 at two and 12'304.567 at three.
  EXPECT_EQ(currency_scaled(d), 12'304'567);
  EXPECT_DOUBLE_EQ(*currency_to_double(d, 2), 123'045.67);
  EXPECT_DOUBLE_EQ(*currency_to_double(d, 3), 12'304.567);
}

TEST(Currency, FromDouble) {
  // Four words hold 16 digits. 1e14 at two decimals would need 17, as would 1.0 at 16 decimals, so
  // neither has a currency value.
  struct Case {
    double x;
    int decimals;
    std::optional<int64_t> n;
  } cases[] = {
      {0.125, 2, 13},   // the half rounds up
      {-0.125, 2, -13}, // rounding is on the magnitude
      {123045.67, 2, 12'304'567},
      {1e14, 2, std::nullopt},
      {99'999'999'999'999.0, 2, 9'999'999'999'999'900},
      {99'999'999'999'999.0, 0, 99'999'999'999'999},
      {std::numeric_limits<double>::infinity(), 2, std::nullopt},
      {std::nan(""), 2, std::nullopt},
      {1.0, 20, std::nullopt},  // decimals above 16 work as 16
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    auto d = double_to_currency(c.x, c.decimals);
    ASSERT_EQ(d.has_value(), c.n.has_value());
    if (!d) continue;
    EXPECT_EQ(currency_scaled(*d), *c.n);
    // The words of an amount share its sign, so a negative amount may have zero words but no
    // positive one.
    for (int16_t w : d->w) {
      EXPECT_LE(std::abs(w), 9999);
      if (*c.n < 0) EXPECT_LE(w, 0);
    }
  }
}

TEST(Currency, FromInteger) {
  EXPECT_EQ(integer_to_currency(-5, 2), (CurrencyDigits{{-500, 0, 0, 0}}));
  // 9'999'999 at two decimals is 999'999'900, split from the right into 9900, 9999 and 9. The last
  // case, at eight decimals, would need 17 digits and yields no value.
  EXPECT_EQ(integer_to_currency(9'999'999, 2), (CurrencyDigits{{9900, 9999, 9, 0}}));
  EXPECT_EQ(integer_to_currency(10'000'000, 2), (CurrencyDigits{{0, 0, 10, 0}}));
  EXPECT_EQ(integer_to_currency(-999'999'999, 4), (CurrencyDigits{{0, -9999, -9999, -9}}));
  EXPECT_EQ(integer_to_currency(999'999'999, 8), std::nullopt);
}

// ---- doubles ----

TEST(FixDouble, NonFiniteIsNullAndComputedValuesNeverCarryTheMarker) {
  for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
    double y = x;
    EXPECT_TRUE(val_fix_double(y));
    uint8_t b[8];
    std::memcpy(b, &y, 8);
    EXPECT_TRUE(data_is_null(b));
  }
  // The null DOUBLE's own pattern, arrived at by arithmetic, loses its low bit.
  double tiny;
  // The low four bytes are the null marker, so this tiny number would read as null. Losing the low
  // bit changes it by the least possible amount and keeps it a value, hence the false.
  uint64_t bits = 0x7FFFFFFF;
  std::memcpy(&tiny, &bits, 8);
  EXPECT_FALSE(val_fix_double(tiny));
  std::memcpy(&bits, &tiny, 8);
  EXPECT_EQ(bits, 0x7FFFFFFEu);
}

// ---- constants, temporaries, references ----

TEST_F(ValueTest, SharedConstants) {
  for (unsigned t = 1; t <= 8; ++t) {
    FarPtr n = values_.null_value(t);
    EXPECT_EQ(values_.type_of(n), t);
    EXPECT_TRUE(values_.is_null(n));
    EXPECT_TRUE(values_.is_constant(n));
    // A type that is not numeric has no zero, which shows as a null pointer and not as a null
    // value.
    EXPECT_EQ(values_.zero_value(t).is_null(), !val_is_numeric(t));
  }
  EXPECT_EQ(values_.length(values_.null_text()), 4);
  EXPECT_EQ(values_.length(values_.null_value(kCurrency)), 8);
  for (unsigned t : {kInteger, kReal, kCurrency, kDouble}) {
    FarPtr z = values_.zero_value(t);
    EXPECT_FALSE(values_.is_null(z));
    EXPECT_EQ(values_.to_double(z), 0.0);
  }
  EXPECT_EQ(values_.type_of(values_.true_value()), kCondition);
  EXPECT_TRUE(values_.read_condition(values_.true_value()));
  EXPECT_FALSE(values_.read_condition(values_.false_value()));
  EXPECT_EQ(values_.read_int32(values_.interpreter_zero()), 0);
  // Type codes run from 1 to 8; 0 and 9 are fatal error 1 here, while type_name merely returns an
  // empty string for 0.
  EXPECT_EQ(fatal_number([&] { values_.null_value(0); }), 1);
  EXPECT_EQ(fatal_number([&] { val_check_type(9); }), 1);
  EXPECT_EQ(type_name(kCurrency), "CURRENCY");
  EXPECT_EQ(type_name(kReal), "REAL    ");
  EXPECT_EQ(type_name(0), "");
}

TEST_F(ValueTest, TemporaryLayout) {
  uint16_t top = values_.arena().used_bytes();
  FarPtr t = values_.new_text("abc");
  EXPECT_EQ(values_.arena().used_bytes(), top + 8);  // type, length, 3 characters, fill byte
  // The pointer addresses the length word; the type word sits two bytes before it and the
  // characters begin two bytes after, so the fill byte is at offset 5.
  EXPECT_EQ(mem_.read16(t.linear() - 2), kText);
  EXPECT_EQ(mem_.read16(t), 3);
  EXPECT_EQ(mem_.read8(t.linear() + 5), 0);
  EXPECT_EQ(values_.text_string(t), "abc");

  FarPtr c = values_.new_currency(CurrencyDigits{{4567, 1230, 0, 0}});
  EXPECT_EQ(values_.length(c), 8);
  EXPECT_DOUBLE_EQ(values_.to_double(c), 123'045.67);
  settings_.currency_decimals = 3;
  EXPECT_DOUBLE_EQ(values_.to_double(c), 12'304.567);

  FarPtr copy = values_.copy(t);
  EXPECT_NE(copy, t);
  EXPECT_EQ(values_.text_string(copy), "abc");
  EXPECT_EQ(values_.new_text(""), values_.null_text());

  // A result made from the characters of a released operand, in its place.
  FarPtr digits = values_.new_integer(0x34333231);  // "1234"
  values_.release(digits);
  // new_text reads its characters from the space it is about to fill, so it must not overwrite
  // them before they are copied.
  FarPtr from_released = values_.new_text(values_.data(digits));
  EXPECT_EQ(values_.text_string(from_released), "1234");
  EXPECT_EQ(values_.to_double(t), 0.0);
}

TEST_F(ValueTest, NullTestLooksOnlyAtTheMarkerAndNeverPastTheText) {
  // The literal is split because the a of "and" would otherwise be taken as part of the hex
  // escape.
  EXPECT_TRUE(values_.is_null(values_.new_text("\xFF\xFF\xFF\x7F" "and more")));
  // Three bytes of the marker with the fourth in the fill position: not null.
  FarPtr shorter = values_.new_text("\xFF\xFF\xFF");
  mem_.write8(shorter.linear() + 5, 0x7F);
  EXPECT_FALSE(values_.is_null(shorter));
  EXPECT_FALSE(values_.is_null(values_.new_integer(kIntegerMax)));
  EXPECT_TRUE(values_.is_null(values_.new_integer(int32_t(kNullMarker))));
  EXPECT_TRUE(values_.is_null(values_.double_result(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(values_.is_null(values_.real_result(std::numeric_limits<float>::quiet_NaN())));
}

TEST_F(ValueTest, ArenaLimitsAreFatalError2) {
  for (int i = 0; i < ScratchArena::kMaxLive; ++i) values_.new_integer(i);
  EXPECT_EQ(values_.arena().count(), 127);
  EXPECT_EQ(fatal_number([&] { values_.new_integer(0); }), 2);

  values_.arena().restore(ArenaState{});
  // Reaching the end of the block is already too far.
  EXPECT_EQ(fatal_number([&] { values_.new_text(std::string(3996, 'x')); }), 2);
  // The type and length words add four bytes: 3996 characters reach 4000, the block's size, while
  // 3994 end at 3998.
  values_.new_text(std::string(3994, 'x'));
  values_.arena().restore(ArenaState{});
  std::string big(3000, 'x');
  FarPtr first = values_.new_text(big);
  values_.new_integer(1);
  values_.release(first);  // not the most recent: nothing happens
  EXPECT_EQ(values_.arena().count(), 2);
  // The first text still holds its 3004 bytes, so 1004 more do not fit in 4000.
  EXPECT_EQ(fatal_number([&] { values_.new_text(std::string(1000, 'y')); }), 2);
}

TEST_F(ValueTest, ReleaseOnlyTheMostRecentAndRestoreFrames) {
  FarPtr a = values_.new_integer(1);
  ArenaState frame = values_.arena().state();
  FarPtr b = values_.new_double(2.0);
  FarPtr c = values_.new_text("hello");
  // Released out of order, b stays because c is above it; releasing a shared constant changes
  // nothing either, so the count is still 3.
  values_.release(b);
  values_.release(values_.null_value(kInteger));
  EXPECT_EQ(values_.arena().count(), 3);
  values_.release(c);
  values_.release(b);
  EXPECT_EQ(values_.arena().state(), frame);
  // The result of the next service reuses the released space.
  EXPECT_EQ(values_.new_integer(3), b);
  values_.new_integer(4);
  values_.arena().restore(frame);
  EXPECT_EQ(values_.arena().count(), 1);
  EXPECT_EQ(values_.read_int32(a), 1);
}

// ---- numeric conversions and the action tables ----

TEST_F(ValueTest, NumericConversions) {
  // Fractions are dropped toward zero on the way to INTEGER: -2.7 gives -2, and 999'999'999.9
  // still fits as 999'999'999. A number outside the target's range gives a null of that type.
  struct Case {
    unsigned from, to;
    double in;  // as the source type
    double out; // NaN: null expected
  } cases[] = {
      {kReal, kInteger, -2.7, -2},
      {kReal, kInteger, 1e9, NAN},
      {kDouble, kInteger, 999'999'999.9, 999'999'999},
      {kDouble, kInteger, -1e9, NAN},
      {kDouble, kReal, 1e38, NAN},
      {kDouble, kReal, 0.5, 0.5},
      {kInteger, kDouble, -7, -7},
      {kCurrency, kInteger, 123'045.67, 123'045},
      {kDouble, kCurrency, 1e14, NAN},
      {kCurrency, kDouble, 0.01, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " " << c.in);
    FarPtr src;
    switch (c.from) {
      case kInteger: src = values_.new_integer(int32_t(c.in)); break;
      case kReal: src = values_.new_real(float(c.in)); break;
      case kDouble: src = values_.new_double(c.in); break;
      case kCurrency: src = values_.new_currency(*double_to_currency(c.in, 2)); break;
    }
    FarPtr r = convert_to_type(values_, src, c.to);
    // A null pointer would mean that no conversion exists between the types; a value that does not
    // fit is a real pointer to a null.
    ASSERT_FALSE(r.is_null());
    EXPECT_EQ(values_.type_of(r), c.to);
    if (std::isnan(c.out)) {
      EXPECT_TRUE(values_.is_null(r));
    } else {
      ASSERT_FALSE(values_.is_null(r));
      EXPECT_NEAR(values_.to_double(r), c.out, 1e-9);
    }
  }
  EXPECT_TRUE(convert_to_type(values_, values_.new_date(5), kInteger).is_null());  // no such conversion
  EXPECT_EQ(convert_to_type(values_, values_.null_value(kReal), kCurrency), values_.null_value(kCurrency));
}

TEST_F(ValueTest, StoreRefusesWhereSlotsConvert) {
  std::vector<uint8_t> payload;
  FarPtr date = values_.new_date(2'186'766);
  EXPECT_FALSE(convert_for_store(values_, date, kInteger, payload));
  // A null gets no exemption: a DATE is refused for a TIME even when it holds no value.
  EXPECT_FALSE(convert_for_store(values_, values_.null_value(kDate), kTime, payload));
  ASSERT_TRUE(convert_for_store(values_, values_.null_value(kInteger), kText, payload));
  EXPECT_EQ(payload, (std::vector<uint8_t>{4, 0, 0xFF, 0xFF, 0xFF, 0x7F}));

  FormContext cx = values_.forms();
  uint8_t slot[4];
  EXPECT_EQ(convert_to_slot(cx, kDate, kInteger, values_.data(date), slot, 4), 0);
  EXPECT_EQ(le32s(slot), 2'186'766);
  // A DOUBLE becomes a number of seconds by truncation, without a range check.
  double x = 100'000.9;
  uint8_t dbl[8];
  put_le_double(dbl, x);
  EXPECT_EQ(convert_to_slot(cx, kDouble, -kTime, dbl, slot, 4), 0);
  EXPECT_EQ(le32s(slot), 100'000);
  put_le_double(dbl, 2e9);
  EXPECT_EQ(convert_to_slot(cx, kDouble, kDate, dbl, slot, 4), 0);
  // 2e9 fits 32 bits but is no valid day number, so the slot becomes null, and the status is 0 all
  // the same.
  EXPECT_TRUE(data_is_null(slot));

  uint8_t wide[8];
  // Filling with 0xAA first shows that the whole slot is written, not just the four marker bytes.
  std::memset(wide, 0xAA, 8);
  EXPECT_EQ(convert_to_slot(cx, kInteger, kCurrency, values_.data(values_.null_value(kInteger)), wide, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(wide, wide + 8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}));

  uint8_t text[6];
  EXPECT_EQ(convert_to_slot(cx, kText, kNote, bytes("abc"), text, 6), 0);
  EXPECT_EQ(std::string(text, text + 6), "abc   ");
  // Text too long for its slot is cut at the width. The width is passed negative and still means 6
  // bytes here.
  EXPECT_EQ(convert_to_slot(cx, kText, kText, bytes("abcdefgh"), text, -6), 0);
  EXPECT_EQ(std::string(text, text + 6), "abcdef");
}

}  // namespace
}  // namespace marlin
