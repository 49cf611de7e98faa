#pragma once
// The settings a database keeps in its catalog file (bytes 1097..1216), and
// the changed-here flags that decide which of them a save writes back.
//
// Loading takes every item from the 120 bytes; saving copies into them only
// the items whose changed-here flag is set (the SET command sets a flag only
// when the user has owner rights), so the bytes of the other items stay as
// they were read. Text items are blank-padded on disk and cut at their
// trailing blanks when loaded.
#include <array>
#include <cstdint>
#include <span>

#include "values/settings.h"

namespace marlin {

enum class StoredItem : uint8_t {
  kCaseSensitive,
  kBell,
  kFlag1101,
  kFlag1103,
  kCompareTolerance,
  kBlankChar,
  kDelimiterChar,
  kDollarChar,
  kSemicolonChar,
  kQuoteChar,
  kPlusChar,
  kNullText,
  kDateFormat,
  kDateOrder,
  kTimeFormat,
  kTimeOrder,
  kCurrencySymbol,  // with its significant length
  kCurrencyConvention,
  kCurrencySymbolAfter,
  kCurrencyDecimals,
  kZeroOnDomainError,
  kCount,
};

class StoredSettingsFlags {
 public:
  void mark(StoredItem item) { changed_[size_t(item)] = true; }
  bool changed(StoredItem item) const { return changed_[size_t(item)]; }
  void clear() { changed_.fill(false); }

 private:
  std::array<bool, size_t(StoredItem::kCount)> changed_{};
};

// Where an item lies in the 120-byte area: one field, or two for the
// currency symbol (its characters and its significant length).
struct StoredField {
  uint16_t offset = 0;
  uint16_t width = 0;
};
struct StoredFields {
  std::array<StoredField, 2> field{};
  size_t count = 0;
};
StoredFields stored_item_fields(StoredItem item);

// `stored` is the 120-byte area (catalog bytes 1097..1216).
void load_stored_settings(std::span<const uint8_t, 120> stored, Settings& settings);
// Copies the flagged items of `settings` into the area; the rest is untouched.
void save_stored_settings(const Settings& settings, const StoredSettingsFlags& flags, std::span<uint8_t, 120> stored);
// The area of a new database: every item from the defaults of Settings.
void write_default_stored_settings(std::span<uint8_t, 120> stored);

}  // namespace marlin
