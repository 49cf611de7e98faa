#pragma once
// The data types of the value model. A TypeCode is the 16-bit word stored just
// before every payload; 0 is "no type" and 254 marks only the two condition
// Values TRUE and FALSE, which no variable or column ever has.
#include <cstdint>
#include <string_view>

namespace marlin {

using TypeCode = uint16_t;

inline constexpr TypeCode kNoType = 0;
inline constexpr TypeCode kInteger = 1;
inline constexpr TypeCode kReal = 2;
inline constexpr TypeCode kText = 3;
inline constexpr TypeCode kDate = 4;
inline constexpr TypeCode kTime = 5;
inline constexpr TypeCode kCurrency = 6;
inline constexpr TypeCode kDouble = 7;
inline constexpr TypeCode kNote = 8;
inline constexpr TypeCode kCondition = 254;
// The operand-stack mark of a list entry (a count word, then references).
inline constexpr TypeCode kListMark = 0xFFFF;

// The null marker: these four bytes (FF FF FF 7F) at the start of a payload's
// data make it the null of its type. No valid value can carry them.
inline constexpr uint32_t kNullMarker = 0x7FFFFFFF;

// INTEGER range; arithmetic that leaves it gives the null INTEGER.
inline constexpr int32_t kIntegerMax = 999'999'999;
inline constexpr int32_t kIntegerMin = -999'999'999;
// TIME range in seconds after midnight.
inline constexpr int32_t kTimeMax = 86'399;
// Text operations never produce more characters than this.
inline constexpr uint16_t kMaxTextLength = 4100;

constexpr bool is_data_type(unsigned t) { return t >= kInteger && t <= kNote; }
constexpr bool val_is_numeric(unsigned t) { return t == kInteger || t == kReal || t == kCurrency || t == kDouble; }
constexpr bool val_is_text(unsigned t) { return t == kText || t == kNote; }

// Payload bytes of a fixed-size type (4 or 8; 2 for the condition type); 0 for
// TEXT, NOTE and anything that is not a type.
constexpr uint16_t fixed_payload_size(unsigned t) {
  switch (t) {
    case kInteger: case kReal: case kDate: case kTime: return 4;
    case kCurrency: case kDouble: return 8;
    case kCondition: return 2;
    default: return 0;
  }
}

// The blank-padded 8-character name printed for a type ("INTEGER ", ...,
// "NOTE    "); the empty name for 0 and for anything outside 1..8.
std::string_view type_name(unsigned t);

// Fatal error 1 unless t is a data type (1..8). Every TypeCode taken from
// outside (an instruction operand, a stored type) goes through this.
void val_check_type(unsigned t);

}  // namespace marlin
