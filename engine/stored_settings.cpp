/*
 * Translates between the 120-byte settings area and a Settings object. Loading reads each item at
 * a fixed offset and replaces some out-of-range values with defaults, while saving writes an item
 * only when its flag is marked. Both directions share the offset constants and the small text,
 * word and place helpers, so an item is found where it was put. The defaults for a new database go
 * through the same save path with every flag marked. The field lookup reports these offsets again,
 * with its own widths for the word items, so a layout change has to be made there too.
 */
#include "engine/stored_settings.h"

#include <algorithm>
#include <string>

#include "base/little_endian.h"

namespace marlin {

namespace {

// Offsets within the 120-byte area (file offset - 1097).
constexpr size_t kCaseSensitive = 0, kBell = 2, kFlag1101 = 4, kFlag1103 = 6, kTolerance = 8;
constexpr size_t kBlank = 12, kDelimiter = 14, kDollar = 16, kSemicolon = 18, kQuote = 20, kPlus = 22;
constexpr size_t kNullText = 24, kNullTextWidth = 4;
constexpr size_t kDateFormat = 28, kDateFormatWidth = 30;
// Three words, bytes 58 to 63, which is why the next field starts at 64. The time order at 84 is
// built the same way.
constexpr size_t kDateOrder = 58;
constexpr size_t kTimeFormat = 64, kTimeFormatWidth = 20;
constexpr size_t kTimeOrder = 84;
constexpr size_t kCurrencySymbol = 90, kCurrencySymbolWidth = 4;
// The fields run without gaps up to byte 103. Bytes 104 to 119 are neither loaded nor saved; only
// the zero fill for a new database touches them.
constexpr size_t kConvention = 94, kSymbolLength = 96, kSymbolAfter = 98, kDecimals = 100, kZeroOnDomain = 102;

// Ends at the first zero byte or at the full width, then drops trailing blanks. The bytes "A B "
// in a field of four give "A B", and a field of blanks gives an empty string.
std::string load_text(std::span<const uint8_t, 120> s, size_t at, size_t width) {
  std::string t;
  for (size_t i = 0; i < width && s[at + i] != 0; ++i) t.push_back(char(s[at + i]));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Longer text is cut at the width and shorter text is blank-padded: "AB" in a field of four
// becomes "AB" and two blanks. Every byte of the field is written, so nothing of an earlier,
// longer text remains.
void save_text(std::span<uint8_t, 120> s, size_t at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) s[at + i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}

// Any nonzero word counts as true, though saving writes only 1 or 0.
bool word_flag(std::span<const uint8_t, 120> s, size_t at) { return le16(&s[at]) != 0; }
// Only the low byte counts: a word of 0x0141 gives 0x41.
uint8_t word_char(std::span<const uint8_t, 120> s, size_t at) { return uint8_t(le16(&s[at])); }

// Takes three consecutive words, six bytes from the offset; save_places writes them back in the
// same order.
std::array<uint16_t, 3> load_places(std::span<const uint8_t, 120> s, size_t at) {
  return {le16(&s[at]), le16(&s[at + 2]), le16(&s[at + 4])};
}
void save_places(std::span<uint8_t, 120> s, size_t at, const std::array<uint16_t, 3>& p) {
  for (size_t i = 0; i < 3; ++i) put_le16(&s[at + 2 * i], p[i]);
}

}  // namespace

// Overwrites every stored item in the settings, whatever they held before. Tolerance and
// convention go through setters, the other items are assigned directly.
void load_stored_settings(std::span<const uint8_t, 120> s, Settings& st) {
  st.case_sensitive = word_flag(s, kCaseSensitive);
  st.bell = word_flag(s, kBell);
  st.flag_1101 = word_flag(s, kFlag1101);
  st.flag_1103 = word_flag(s, kFlag1103);
  st.set_compare_tolerance(le_float(&s[kTolerance]));
  st.blank_char = word_char(s, kBlank);
  st.delimiter_char = word_char(s, kDelimiter);
  st.dollar_char = word_char(s, kDollar);
  st.semicolon_char = word_char(s, kSemicolon);
  st.quote_char = word_char(s, kQuote);
  st.plus_char = word_char(s, kPlus);
  st.null_text = load_text(s, kNullText, kNullTextWidth);
  st.date_format = load_text(s, kDateFormat, kDateFormatWidth);
  st.date_order = date_order_from_places(load_places(s, kDateOrder));
  st.time_format = load_text(s, kTimeFormat, kTimeFormatWidth);
  st.time_order = time_order_from_places(load_places(s, kTimeOrder));
  // The symbol's significant length decides how much of the field counts;
  // a length outside 0..4 is taken as the blank-cut field.
  std::string symbol = load_text(s, kCurrencySymbol, kCurrencySymbolWidth);
  uint16_t symbol_length = le16(&s[kSymbolLength]);
  // With a valid length, blanks inside it belong to the symbol: "$" and three blanks with length 2
  // load as "$ ", where the blank-cut text would be just "$". Length 0 gives an empty symbol
  // whatever the bytes hold, and a zero byte still ends the symbol early. With length 9 the
  // blank-cut text stays.
  if (symbol_length <= kCurrencySymbolWidth) {
    symbol.clear();
    for (size_t i = 0; i < symbol_length && s[kCurrencySymbol + i] != 0; ++i)
      symbol.push_back(char(s[kCurrencySymbol + i]));
  }
  st.currency_symbol = symbol;
  uint16_t convention = le16(&s[kConvention]);
  // The word is checked before the cast, so that 0 or 7 never becomes an enum value outside the
  // three conventions.
  st.set_convention(convention >= 1 && convention <= 3 ? CurrencyConvention(convention)
                                                       : CurrencyConvention::kCommaGroups);
  st.currency_symbol_after = word_flag(s, kSymbolAfter);
  // Read as signed, so a stored 0xFFFF is -1 and also ends up as 2.
  int16_t decimals = le16s(&s[kDecimals]);
  // Decimals outside 0..23 would make every CURRENCY unreadable; keep the default then.
  st.currency_decimals = (decimals >= 0 && decimals <= 23) ? decimals : int16_t(2);
  st.zero_on_domain_error = word_flag(s, kZeroOnDomain);
}

// The area must already hold the bytes last read, because unflagged items are left as they are.
// The flags are only consulted here; clearing them after a successful write is up to the caller.
void save_stored_settings(const Settings& st, const StoredSettingsFlags& f, std::span<uint8_t, 120> s) {
  // Writes the whole word, so a flagged item that was stored as 5 and loaded as true goes back as
  // 1.
  auto flag_word = [&](StoredItem item, size_t at, bool v) {
    if (f.changed(item)) put_le16(&s[at], v ? 1 : 0);
  };
  // The character goes into the low byte and the high byte becomes zero, matching what word_char
  // reads.
  auto char_word = [&](StoredItem item, size_t at, uint8_t c) {
    if (f.changed(item)) put_le16(&s[at], c);
  };
  flag_word(StoredItem::kCaseSensitive, kCaseSensitive, st.case_sensitive);
  flag_word(StoredItem::kBell, kBell, st.bell);
  flag_word(StoredItem::kFlag1101, kFlag1101, st.flag_1101);
  flag_word(StoredItem::kFlag1103, kFlag1103, st.flag_1103);
  if (f.changed(StoredItem::kCompareTolerance)) put_le_float(&s[kTolerance], st.compare_tolerance);
  char_word(StoredItem::kBlankChar, kBlank, st.blank_char);
  char_word(StoredItem::kDelimiterChar, kDelimiter, st.delimiter_char);
  char_word(StoredItem::kDollarChar, kDollar, st.dollar_char);
  char_word(StoredItem::kSemicolonChar, kSemicolon, st.semicolon_char);
  char_word(StoredItem::kQuoteChar, kQuote, st.quote_char);
  char_word(StoredItem::kPlusChar, kPlus, st.plus_char);
  if (f.changed(StoredItem::kNullText)) save_text(s, kNullText, kNullTextWidth, st.null_text);
  if (f.changed(StoredItem::kDateFormat)) save_text(s, kDateFormat, kDateFormatWidth, st.date_format);
  if (f.changed(StoredItem::kDateOrder)) save_places(s, kDateOrder, date_order_places(st.date_order));
  if (f.changed(StoredItem::kTimeFormat)) save_text(s, kTimeFormat, kTimeFormatWidth, st.time_format);
  if (f.changed(StoredItem::kTimeOrder)) save_places(s, kTimeOrder, time_order_places(st.time_order));
  // One flag covers both characters and length, since loading lets the length decide how much of
  // the field counts. The length is capped at 4 just as the text is cut, so a six-character symbol
  // stores four characters and length 4. A symbol "$ " is stored with length 2 and keeps its blank
  // on the next load.
  if (f.changed(StoredItem::kCurrencySymbol)) {
    save_text(s, kCurrencySymbol, kCurrencySymbolWidth, st.currency_symbol);
    put_le16(&s[kSymbolLength], uint16_t(std::min<size_t>(st.currency_symbol.size(), kCurrencySymbolWidth)));
  }
  if (f.changed(StoredItem::kCurrencyConvention)) put_le16(&s[kConvention], uint16_t(st.convention()));
  flag_word(StoredItem::kCurrencySymbolAfter, kSymbolAfter, st.currency_symbol_after);
  // The cast keeps the bit pattern, which the signed read in loading turns back into the same
  // number.
  if (f.changed(StoredItem::kCurrencyDecimals)) put_le16(&s[kDecimals], uint16_t(st.currency_decimals));
  flag_word(StoredItem::kZeroOnDomainError, kZeroOnDomain, st.zero_on_domain_error);
}

// Offsets are relative to the 120-byte area, not to the catalog file. Callers should go by the
// count: with one field the second entry stays zero.
StoredFields stored_item_fields(StoredItem item) {
  auto one = [](size_t at, size_t width) { return StoredFields{{StoredField{uint16_t(at), uint16_t(width)}}, 1}; };
  switch (item) {
    case StoredItem::kCaseSensitive: return one(kCaseSensitive, 2);
    case StoredItem::kBell: return one(kBell, 2);
    case StoredItem::kFlag1101: return one(kFlag1101, 2);
    case StoredItem::kFlag1103: return one(kFlag1103, 2);
    case StoredItem::kCompareTolerance: return one(kTolerance, 4);
    case StoredItem::kBlankChar: return one(kBlank, 2);
    case StoredItem::kDelimiterChar: return one(kDelimiter, 2);
    case StoredItem::kDollarChar: return one(kDollar, 2);
    case StoredItem::kSemicolonChar: return one(kSemicolon, 2);
    case StoredItem::kQuoteChar: return one(kQuote, 2);
    case StoredItem::kPlusChar: return one(kPlus, 2);
    case StoredItem::kNullText: return one(kNullText, kNullTextWidth);
    case StoredItem::kDateFormat: return one(kDateFormat, kDateFormatWidth);
    case StoredItem::kDateOrder: return one(kDateOrder, 6);
    case StoredItem::kTimeFormat: return one(kTimeFormat, kTimeFormatWidth);
    case StoredItem::kTimeOrder: return one(kTimeOrder, 6);
    // Both fields belong together: copying the characters without their length could cut the
    // symbol or add blanks to it.
    case StoredItem::kCurrencySymbol:
      return StoredFields{{StoredField{uint16_t(kCurrencySymbol), uint16_t(kCurrencySymbolWidth)},
                           StoredField{uint16_t(kSymbolLength), 2}},
                          2};
    case StoredItem::kCurrencyConvention: return one(kConvention, 2);
    case StoredItem::kCurrencySymbolAfter: return one(kSymbolAfter, 2);
    case StoredItem::kCurrencyDecimals: return one(kDecimals, 2);
    case StoredItem::kZeroOnDomainError: return one(kZeroOnDomain, 2);
    // Not an item, so it leaves the switch and yields a result with count 0.
    case StoredItem::kCount: break;
  }
  return {};
}

void write_default_stored_settings(std::span<uint8_t, 120> s) {
  // Clears first, so the bytes that belong to no item have a defined value too.
  std::fill(s.begin(), s.end(), uint8_t(0));
  StoredSettingsFlags all;
  // kCount is the number of items as well as the end mark, so the loop marks each real item and
  // stays inside the flag array.
  for (size_t i = 0; i < size_t(StoredItem::kCount); ++i) all.mark(StoredItem(i));
  save_stored_settings(Settings{}, all, s);
}

}  // namespace marlin
