#pragma once
// The order of stored values as they lie in row slots: used by sorting, view
// joins, the index analysis and the minimum and maximum statistics.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/little_endian.h"
#include "values/character_case.h"

namespace marlin {

inline constexpr int kSlotsEqual = 0;
inline constexpr int kFirstLess = 1;
inline constexpr int kFirstGreater = 2;

// Compares two slots of one type (the absolute value of `type` decides).
// A null (FF FF FF 7F in its first four bytes) is greater than every other
// value and equal to another null. TEXT compares `a.size()` bytes (both spans
// should have the declared length); NOTE compares the shorter length, then a
// longer value is greater only when its rest holds a byte above 32.
// Spans shorter than the type's slot compare as equal rather than being read
// beyond their end.
int compare_slots(int16_t type, std::span<const uint8_t> a, std::span<const uint8_t> b);

// ---- text, inline for callers that compare many (the sort) ----

// The text order: lower-case letters as their capitals, then the bytes as
// signed numbers. Stored biased by 128, so that unsigned order is that order.
inline constexpr std::array<uint8_t, 256> kTextRank = [] {
  std::array<uint8_t, 256> rank{};
  for (int c = 0; c < 256; ++c) {
    int folded = fold_ascii_upper(uint8_t(c));
    rank[size_t(c)] = uint8_t(int(int8_t(uint8_t(folded))) + 128);
  }
  return rank;
}();

// Advances i past a word of equal bytes (true), or to the first byte where
// the words differ (false): on a little-endian host the lowest byte in
// memory is the lowest in value.
template <class Word>
inline bool skip_equal_word(const uint8_t* a, const uint8_t* b, size_t& i) {
  Word x, y;
  std::memcpy(&x, a + i, sizeof x);
  std::memcpy(&y, b + i, sizeof y);
  if (x == y) {
    i += sizeof x;
    return true;
  }
  i += size_t(std::countr_zero(Word(x ^ y))) / 8;
  return false;
}

// Equal bytes rank equally, so the common prefix is skipped a word at a
// time and, where two words differ, straight to their first differing byte.
// Bytes that differ but rank equally (a letter in either case) go on.
inline int compare_text_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  while (i < n) {
    if constexpr (std::endian::native == std::endian::little) {
      if (n - i >= 8) {
        if (skip_equal_word<uint64_t>(a, b, i)) continue;
      } else if (n - i >= 4) {
        if (skip_equal_word<uint32_t>(a, b, i)) continue;
      }
    }
    uint8_t x = kTextRank[a[i]], y = kTextRank[b[i]];
    if (x != y) return x < y ? kFirstLess : kFirstGreater;
    ++i;
  }
  return kSlotsEqual;
}

// compare_slots for two TEXT slots of n bytes each.
inline int compare_text_slots(const uint8_t* a, const uint8_t* b, size_t n) {
  bool an = n >= 4 && le32(a) == 0x7FFFFFFFu, bn = n >= 4 && le32(b) == 0x7FFFFFFFu;
  if (an || bn) return an && bn ? kSlotsEqual : (an ? kFirstGreater : kFirstLess);
  return compare_text_bytes(a, b, n);
}

}  // namespace marlin
