#pragma once
// The running value of a column's function over the rows of a group (or of
// the whole listing), and its result.
//
// COUNT counts non-null values (every row of a NOTE column); MINIMUM and
// MAXIMUM keep the smallest and largest non-null value in the slot order;
// AVERAGE, SUM and the total marker add non-null values to a sum. A sum
// that leaves its type's range is null, as arithmetic overflow is
// everywhere. AVERAGE divides by the count: INTEGER rounded half away from
// zero, REAL, DOUBLE and CURRENCY in their own type, DATE and TIME rounded
// back to their type; a count of 0 or a null sum gives null.
#include <cstdint>
#include <span>
#include <vector>

#include "values/type_code.h"

namespace marlin {

// A value as the listing holds it: its type and its data (the characters of
// a TEXT or NOTE, else the payload). A null is the marker in the data.
struct HeldValue {
  TypeCode type = kNoType;
  std::vector<uint8_t> data;
};

class Aggregate {
 public:
  Aggregate() = default;
  Aggregate(int function, TypeCode type, int16_t currency_decimals)
      : function_(function), type_(type), decimals_(currency_decimals) {}

  void reset();
  // One row's value.
  void add(std::span<const uint8_t> data);
  int32_t count() const { return count_; }
  // The function's result (COUNT an INTEGER).
  HeldValue result() const;
  // The running sum as a value of the column's type (the total line).
  HeldValue sum() const;

 private:
  HeldValue null_of(TypeCode t) const;
  HeldValue currency_value(int64_t scaled) const;
  HeldValue real_value(double x) const;
  HeldValue double_value(double x) const;

  int function_ = 0;
  TypeCode type_ = kNoType;
  int16_t decimals_ = 2;
  int32_t count_ = 0;
  bool overflow_ = false;
  int64_t whole_ = 0;   // INTEGER, DATE, TIME, CURRENCY (scaled) sums
  double real_ = 0.0;   // REAL and DOUBLE sums
  std::vector<uint8_t> kept_;  // MINIMUM, MAXIMUM
  bool has_kept_ = false;
};

}  // namespace marlin
