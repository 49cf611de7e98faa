#pragma once
// The order of stored values as they lie in row slots: used by sorting, view
// joins, the index analysis and the minimum and maximum statistics.
#include <cstddef>
#include <cstdint>
#include <span>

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
int CompareSlots(int16_t type, std::span<const uint8_t> a, std::span<const uint8_t> b);

// CompareSlots for two TEXT slots of n bytes each, for callers that compare
// many (the sort).
int CompareTextSlots(const uint8_t* a, const uint8_t* b, size_t n);

}  // namespace marlin
