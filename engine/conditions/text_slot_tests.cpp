/*
 * Looks for a part at each start in a text, comparing the rest only where the first byte matches;
 * without `exact` the text alone is folded.
 */
#include "engine/conditions/text_slot_tests.h"

namespace marlin::text_tests {

bool contains_part(std::span<const uint8_t> text, std::span<const uint8_t> part, bool exact) {
  const size_t n = part.size();
  // Must come before part[0] is read, which an empty part lacks.
  if (n == 0 || n > text.size()) return false;
  const uint8_t first = part[0];
  for (size_t at = 0; at + n <= text.size(); ++at) {
    const uint8_t c = exact ? text[at] : fold_ascii_upper(text[at]);
    if (c != first) continue;
    size_t i = 1;
    if (exact) {
      while (i < n && text[at + i] == part[i]) ++i;
    } else {
      while (i < n && fold_ascii_upper(text[at + i]) == part[i]) ++i;
    }
    if (i == n) return true;
  }
  return false;
}

}  // namespace marlin::text_tests
