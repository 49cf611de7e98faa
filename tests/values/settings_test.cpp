#include <gtest/gtest.h>

#include "values/settings.h"

namespace marlin {
namespace {

TEST(Settings, ComponentOrdersInTheirStoredForm) {
  using Places = std::array<uint16_t, 3>;
  struct Case {
    const char* date_order;
    Places places;  // day, month, year
  } dates[] = {{"MDY", {2, 1, 3}}, {"DMZ", {1, 2, 13}}, {"YMD", {3, 2, 1}}, {"MD", {2, 1, 0}}};
  for (const auto& c : dates) {
    EXPECT_EQ(date_order_places(c.date_order), c.places) << c.date_order;
    EXPECT_EQ(date_order_from_places(c.places), c.date_order);
  }
  // A gap ends the order: nothing claims place 2.
  EXPECT_EQ(date_order_from_places({1, 0, 3}), "D");
  EXPECT_EQ(time_order_places("HMS"), (Places{1, 2, 3}));
  EXPECT_EQ(time_order_from_places({2, 1, 3}), "MHS");
  EXPECT_EQ(time_order_from_places({0, 0, 0}), "");
}

TEST(Settings, CurrencyConventions) {
  Settings s;
  EXPECT_EQ(s.convention(), CurrencyConvention::kCommaGroups);
  s.set_convention(CurrencyConvention::kBlankGroups);
  EXPECT_EQ(s.thousands_char, ' ');
  EXPECT_EQ(s.decimal_char, ',');
  EXPECT_EQ(s.convention(), CurrencyConvention::kBlankGroups);
  // A pair that is no convention's is stored as the default one.
  s.thousands_char = '\'';
  EXPECT_EQ(s.convention(), CurrencyConvention::kCommaGroups);
}

}  // namespace
}  // namespace marlin
