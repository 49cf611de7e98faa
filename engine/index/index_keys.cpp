/*
 * Reduces a column value to a 4-byte key and orders two such keys by the column's type. Different
 * values can share a key, so equal keys do not prove equal values. key_order_is_value_order tells
 * for which columns a range of keys may stand for a range of values.
 */
#include "engine/index/index_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/little_endian.h"
#include "values/character_case.h"
#include "values/type_code.h"

namespace marlin {

namespace {

// Trailing blanks are dropped first, so padding never enters the sums. For "abcde" the bytes are
// 'A', 'B', 'C' + 'E' (0x43 + 0x45 = 0x88) and 'D'; sums wrap at 256.
IndexKey text_key(std::span<const uint8_t> slot, int16_t declared_length) {
  size_t n = declared_length > 0 ? std::min<size_t>(size_t(declared_length), slot.size()) : 0;
  while (n > 0 && slot[n - 1] == ' ') --n;
  uint8_t b[4] = {0, 0, 0, 0};
  if (n >= 1) b[0] = fold_ascii_upper(slot[0]);
  if (n >= 2) b[1] = fold_ascii_upper(slot[1]);
  for (size_t i = 2; i < n; ++i) b[2 + (i - 2) % 2] = uint8_t(b[2 + (i - 2) % 2] + fold_ascii_upper(slot[i]));
  return le32(b);
}

// The four base-10000 digit words from the most significant (the last) down,
// each step rounded to single precision.
IndexKey currency_key(std::span<const uint8_t> slot) {
  // Digit words 5, 2, 0, 0 (lowest first) give 2 x 10000 + 5 = 20005.
  float f = 0.0f;
  for (int w = 3; w >= 0; --w) f = float(double(f) * 10000.0 + double(int16_t(le16(slot.data() + 2 * w))));
  uint32_t bits = std::bit_cast<uint32_t>(f);
  return bits == kUpperBoundKey ? bits - 1 : bits;
}

int signed_order(int32_t a, int32_t b) { return a == b ? kSlotsEqual : (a < b ? kFirstLess : kFirstGreater); }

}  // namespace

IndexKey make_key(std::span<const uint8_t> slot, int16_t type, int16_t declared_length) {
  if (slot.size() < 4 || le32(slot.data()) == kNullMarker) return kNullKey;
  IndexKey key;
  switch (type < 0 ? -type : type) {
    case kText: key = text_key(slot, declared_length); break;
    case kCurrency:
      if (slot.size() < 8) return kNullKey;
      key = currency_key(slot);
      break;
    case kDouble:
      if (slot.size() < 8) return kNullKey;
      key = le32(slot.data() + 4);
      break;
    default: key = le32(slot.data()); break;
  }
  // INTEGER 2147483647 thus shares its key with 2147483646.
  return key == kUpperBoundKey ? kUpperBoundKey - 1 : key;
}

bool key_order_is_value_order(int16_t type, int16_t declared_length) {
  switch (type < 0 ? -type : type) {
    case kInteger: case kReal: case kDate: case kTime: return true;
    case kText: return declared_length <= 4;
    // DOUBLE keys leave out the low four bytes and CURRENCY keys are rounded, so neighbouring
    // values can fall together.
    default: return false;
  }
}

int compare_keys(int16_t type, IndexKey a, IndexKey b) {
  switch (type < 0 ? -type : type) {
    case kReal:
    case kCurrency: {
      // Two negative floats order their bit patterns the other way round.
      const int r = signed_order(int32_t(a), int32_t(b));
      // -1.0 is 0xBF800000 and -2.0 is 0xC0000000: as signed numbers -1.0 comes first, so the
      // result is turned round.
      if (int32_t(a) < 0 && int32_t(b) < 0 && r != kSlotsEqual) return r == kFirstLess ? kFirstGreater : kFirstLess;
      return r;
    }
    case kText: {
      if (a == b) return kSlotsEqual;
      // The bound's lowest byte is 0xFF, which is -1 as a signed character; the loop below would
      // place it before ordinary letters.
      if (a == kUpperBoundKey) return kFirstGreater;
      if (b == kUpperBoundKey) return kFirstLess;
      for (int i = 0; i < 4; ++i) {
        int8_t x = int8_t(uint8_t(a >> (8 * i))), y = int8_t(uint8_t(b >> (8 * i)));
        if (x != y) return x < y ? kFirstLess : kFirstGreater;
      }
      return kSlotsEqual;
    }
    default: return signed_order(int32_t(a), int32_t(b));
  }
}

}  // namespace marlin
