#pragma once
// Index keys: the 4-byte key of a column value and the order of keys by the
// column's type.
//
// A key is held as the 32-bit little-endian number of its four bytes (byte 0
// is the lowest). A null of any type has the key "Null"; 0x7FFFFFFF is kept
// for the upper bound of the root, so a derived key of that value becomes
// 0x7FFFFFFE. TEXT keys are exact only up to four characters: the third and
// later characters are summed alternately into bytes 2 and 3, so longer
// texts collide and a lookup's rows must still be tested against the
// condition.
#include <cstdint>
#include <span>

#include "engine/compare_slots.h"

namespace marlin {

using IndexKey = uint32_t;

inline constexpr IndexKey kNullKey = uint32_t('N') | uint32_t('u') << 8 | uint32_t('l') << 16 | uint32_t('l') << 24;
inline constexpr IndexKey kUpperBoundKey = 0x7FFFFFFF;

// The key of the value in `slot` (as it lies in a row slot: TEXT its
// declared-length bytes, blank-padded, CURRENCY and DOUBLE 8 bytes) for a
// column of `type` (its absolute value decides). A slot shorter than its
// type needs gives the null key rather than being read beyond its end.
IndexKey make_key(std::span<const uint8_t> slot, int16_t type, int16_t declared_length);

// kSlotsEqual, kFirstLess or kFirstGreater, as compare_slots says. INTEGER, DATE,
// TIME and DOUBLE: signed 32-bit numbers; REAL and CURRENCY: single-precision
// order of the bit patterns; TEXT: the bytes in turn as signed characters,
// the upper bound above every other key.
int compare_keys(int16_t type, IndexKey a, IndexKey b);

// Whether keys order as the values of their column do (INTEGER, REAL, DATE,
// TIME, and TEXT of at most 4 characters), so that a key range is a value
// range and key order a sort order.
bool key_order_is_value_order(int16_t type, int16_t declared_length);

}  // namespace marlin
