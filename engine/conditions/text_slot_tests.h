#pragma once
// A TEXT slot against a text constant prepared once, decided as the
// converting comparison and CONTAINS decide them (values/comparison.h):
// trailing blanks do not count, = and <> are a pattern match that, for a
// constant without wildcard characters, is equality of the texts (a-z
// folded to A-Z unless case_sensitive), and the ordering relations compare
// the folded bytes as signed numbers, a proper prefix ordering first.
// Constants are kept without their trailing blanks; `folded` is the
// constant with a-z folded.
#include <cstdint>
#include <span>

#include "values/character_case.h"
#include "values/operator_tables.h"

namespace marlin::text_tests {

inline uint32_t trimmed_length(const uint8_t* slot, uint32_t size) {
  while (size > 0 && slot[size - 1] == ' ') --size;
  return size;
}

// Whether the slot's text equals the n characters at `want` (which end in a
// blank only when n is 0): the first n bytes match and the rest are blanks.
inline bool slot_equals(const uint8_t* slot, uint32_t size, const uint8_t* want, uint32_t n, bool exact) {
  if (n > size) return false;
  uint32_t i = 0;
  if (exact) {
    for (; i < n; ++i)
      if (slot[i] != want[i]) return false;
  } else {
    for (; i < n; ++i)
      if (fold_ascii_upper(slot[i]) != want[i]) return false;
  }
  for (; i < size; ++i)
    if (slot[i] != ' ') return false;
  return true;
}

// The relation (kRelLess, kRelEqual, kRelGreater) of the slot's text to the
// folded constant.
inline uint8_t slot_order(const uint8_t* slot, uint32_t size, const uint8_t* folded, uint32_t n) {
  const uint32_t m = trimmed_length(slot, size);
  const uint32_t k = m < n ? m : n;
  for (uint32_t i = 0; i < k; ++i) {
    const int a = int8_t(fold_ascii_upper(slot[i])), b = int8_t(folded[i]);
    if (a != b) return a > b ? kRelGreater : kRelLess;
  }
  return m == n ? kRelEqual : (m < n ? kRelLess : kRelGreater);
}

// Whether `part` (not empty, folded unless exact) occurs in the text.
bool contains_part(std::span<const uint8_t> text, std::span<const uint8_t> part, bool exact);

}  // namespace marlin::text_tests
