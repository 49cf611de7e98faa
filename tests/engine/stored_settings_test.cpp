/*
 * Checks how settings are kept in a 120-byte area. Defaults are written and compared at fixed byte
 * offsets, then loaded into a Settings object. The second test saves changed settings over those
 * defaults and loads them again, where only items marked in the flags may differ.
 */
#include "engine/stored_settings.h"

#include <gtest/gtest.h>

#include <array>

#include "base/little_endian.h"

namespace marlin {
namespace {

TEST(StoredSettings, DefaultsRoundTripAndLayout) {
  std::array<uint8_t, 120> area{};
  write_default_stored_settings(area);
  // A few fields at their places: bell word on, delimiter ",", null text
  // blank-padded, date format blank-padded, date order places 2 1 3.
  EXPECT_EQ(le16(&area[2]), 1);
  EXPECT_EQ(le16(&area[14]), ',');
  EXPECT_EQ(std::string(area.begin() + 24, area.begin() + 28), "-0- ");
  EXPECT_EQ(std::string(area.begin() + 28, area.begin() + 36), "MM/DD/YY");
  EXPECT_EQ(area[36], ' ');
  // The three words give the places of day, month and year: MM/DD/YY has the day second, the month
  // first and the year third.
  EXPECT_EQ(le16(&area[58]), 2);
  EXPECT_EQ(le16(&area[60]), 1);
  EXPECT_EQ(le16(&area[62]), 3);
  EXPECT_EQ(le16(&area[94]), 2);   // convention
  EXPECT_EQ(le16(&area[96]), 1);   // significant symbol length
  EXPECT_EQ(le16(&area[100]), 2);  // decimals

  Settings loaded;
  // These two are changed first, so a load that left them alone would be noticed.
  loaded.bell = false;
  loaded.null_text = "x";
  load_stored_settings(area, loaded);
  Settings fresh;
  EXPECT_EQ(loaded.bell, fresh.bell);
  EXPECT_EQ(loaded.null_text, fresh.null_text);
  EXPECT_EQ(loaded.date_format, fresh.date_format);
  EXPECT_EQ(loaded.date_order, fresh.date_order);
  EXPECT_EQ(loaded.time_order, fresh.time_order);
  EXPECT_EQ(loaded.currency_symbol, fresh.currency_symbol);
  EXPECT_TRUE(loaded.tolerance_is_zero);
}

TEST(StoredSettings, OnlyFlaggedItemsAreSaved) {
  std::array<uint8_t, 120> area{};
  write_default_stored_settings(area);
  Settings s;
  s.date_format = "DD.MM.YYYY";
  s.date_order = "DMZ";
  s.currency_decimals = 3;
  s.currency_symbol = "DM";
  s.set_compare_tolerance(0.5f);
  s.null_text = "NUL";  // changed but not flagged: stays as stored
  StoredSettingsFlags flags;
  for (StoredItem i : {StoredItem::kDateFormat, StoredItem::kDateOrder, StoredItem::kCurrencyDecimals,
                       StoredItem::kCurrencySymbol, StoredItem::kCompareTolerance})
    flags.mark(i);
  // Writes over the default area, so unmarked items keep the bytes already there.
  save_stored_settings(s, flags, area);
  Settings back;
  load_stored_settings(area, back);
  EXPECT_EQ(back.date_format, "DD.MM.YYYY");
  EXPECT_EQ(back.date_order, "DMZ");
  // In DMZ the year is third and Z asks for four digits, so 3 + 10 is stored.
  EXPECT_EQ(le16(&area[62]), 13);  // the four-digit year's place + 10
  EXPECT_EQ(back.currency_decimals, 3);
  EXPECT_EQ(back.currency_symbol, "DM");
  EXPECT_FLOAT_EQ(back.compare_tolerance, 0.5f);
  EXPECT_FALSE(back.tolerance_is_zero);
  // This value comes from the defaults written at the start, not from s.
  EXPECT_EQ(back.null_text, "-0-");
}

}  // namespace
}  // namespace marlin
