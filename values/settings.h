#pragma once
// The settings of a run: how values are shown, typed and compared. One record
// per runtime; SET, the settings a database stores in its catalog and every
// reader share it. The stored fields are replaced when a database is opened.
// The switches of the SET command that are never stored (error and notice
// messages, paging, ...) are not here: see core/run_switches.h.
//
// Characters are plain bytes here; the stored layout (16-bit words) is the
// catalog reader's business.
#include <array>
#include <cstdint>
#include <string>

namespace marlin {

// The pairs (thousands_char, decimal_char) that a stored convention word selects.
enum class CurrencyConvention : uint16_t {
  kPointGroups = 1,  // "." groups, "," decimals
  kCommaGroups = 2,  // "," groups, "." decimals (the default pair)
  kBlankGroups = 3,  // blank groups, "," decimals
};


struct Settings {
  bool case_sensitive = false;
  bool bell = true;
  bool flag_1101 = false;  // stored and loaded; nothing reads it
  bool flag_1103 = true;   // stored and loaded; nothing reads it

  // REAL and DOUBLE differences up to the tolerance compare equal. Set it
  // through set_compare_tolerance so that the zero flag follows.
  float compare_tolerance = 0.0f;
  bool tolerance_is_zero = true;
  void set_compare_tolerance(float t) { compare_tolerance = t; tolerance_is_zero = (t == 0.0f); }

  // Characters of the scanner of typed command and condition text.
  uint8_t blank_char = ' ';
  uint8_t delimiter_char = ',';
  uint8_t dollar_char = '$';  // stored and loaded; nothing reads it
  uint8_t semicolon_char = ';';
  uint8_t quote_char = '"';
  uint8_t plus_char = '+';    // stored and loaded; nothing reads it

  uint8_t single_wildcard = '?';
  uint8_t multi_wildcard = '*';

  // Display text of every null, and the text that means null when typed.
  // At most 4 characters.
  std::string null_text = "-0-";

  std::string date_format = "MM/DD/YY";  // at most 30 characters
  // The components of a typed date in order: 'M', 'D', 'Y' (year) or 'Z'
  // (four-digit year); at most 3 items.
  std::string date_order = "MDY";
  std::string time_format = "HH:MM:SS";  // at most 20 characters
  std::string time_order = "HMS";        // 'H', 'M', 'S'; at most 3 items

  std::string currency_symbol = "$";  // at most 4 characters
  bool currency_symbol_after = false;
  int16_t currency_decimals = 2;       // 0..23
  uint8_t thousands_char = ',';
  uint8_t decimal_char = '.';
  void set_convention(CurrencyConvention c);
  // The convention word written when settings are stored: 1 or 3 when the pair
  // in force is exactly theirs, else 2.
  CurrencyConvention convention() const;

  // Domain errors and zero divisors of MOD and ATAN2 give 0 instead of null.
  bool zero_on_domain_error = false;

  // Not stored. On only while the statistics command accumulates column
  // totals: an INTEGER sum that leaves the INTEGER range becomes a DOUBLE
  // instead of null.
  bool int_overflow_to_double = false;
};

// The stored form of the component orders: the 1-based place of each
// component, 0 when the order lacks it. Dates store {day, month, year}, the
// year's place plus 10 when the item is the four-digit year 'Z'; times store
// {hour, minute, second}. Reading rebuilds the order place by place and stops
// at the first place no component claims.
std::array<uint16_t, 3> date_order_places(const std::string& order);
std::string date_order_from_places(const std::array<uint16_t, 3>& places);
std::array<uint16_t, 3> time_order_places(const std::string& order);
std::string time_order_from_places(const std::array<uint16_t, 3>& places);

}  // namespace marlin
