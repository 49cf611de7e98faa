#pragma once
// Helpers for the operator and function tests: making operands and reading
// results back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/errors.h"
#include "tests/values/value_fixture.h"
#include "values/currency.h"
#include "values/day_number.h"

namespace marlin::testing {

class OperatorTest : public ValueTest {
 protected:
  FarPtr I(int32_t v) { return values_.new_integer(v); }
  FarPtr R(float v) { return values_.new_real(v); }
  FarPtr F(double v) { return values_.new_double(v); }
  FarPtr T(std::string_view s) { return values_.new_text(s); }
  FarPtr Note(std::string_view s) { return values_.new_value(kNote, bytes(s)); }
  // A CURRENCY from its scaled integer (cents with the default 2 decimals).
  FarPtr C(int64_t scaled) { return values_.new_currency(*currency_from_scaled(scaled)); }
  FarPtr Day(int32_t year, int month, int day) { return values_.new_date(date_encode(year, month, day, false)); }
  FarPtr Time(int32_t seconds) { return values_.new_time(seconds); }
  FarPtr Null(TypeCode t) { return values_.null_value(t); }

  TypeCode type(FarPtr p) const { return values_.type_of(p); }
  bool is_null(FarPtr p) const { return values_.is_null(p); }
  int32_t int_of(FarPtr p) const { return values_.read_int32(p); }
  double double_of(FarPtr p) const { return values_.read_double(p); }
  int64_t scaled_of(FarPtr p) const { return currency_scaled(values_.read_currency(p)); }
  std::string text_of(FarPtr p) const { return values_.text_string(p); }
  bool truth(FarPtr p) const {
    EXPECT_EQ(values_.type_of(p), kCondition);
    return values_.read_condition(p);
  }

  // Runs f and returns the ErrorCode of the abort it raised (0: none).
  template <class F>
  int abort_code(F&& f) {
    try {
      f();
    } catch (const AbortEvaluation& a) {
      return a.pending;
    }
    return 0;
  }
};

}  // namespace marlin::testing
