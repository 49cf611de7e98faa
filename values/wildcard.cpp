#include "values/wildcard.h"

#include <cstddef>
#include <cstring>

#include "values/character_case.h"

namespace marlin {
namespace {

constexpr int kMaxSegments = 64;

struct Segment {
  std::span<const uint8_t> chars;
  bool preceded = false;  // a multi wildcard stands before it
  bool followed = false;  // a multi wildcard stands after it
};

bool same_char(uint8_t text, uint8_t pattern, const WildcardRules& rules) {
  if (pattern == rules.single) return true;
  if (rules.case_sensitive) return text == pattern;
  return fold_ascii_upper(text) == fold_ascii_upper(pattern);
}

bool segment_at(std::span<const uint8_t> text, size_t at, std::span<const uint8_t> seg, const WildcardRules& rules) {
  for (size_t i = 0; i < seg.size(); ++i)
    if (!same_char(text[at + i], seg[i], rules)) return false;
  return true;
}

}  // namespace

bool wildcard_match(std::span<const uint8_t> text, std::span<const uint8_t> pattern, const WildcardRules& rules) {
  if (pattern.empty()) return text.empty();
  // Without a multi wildcard the pattern is one segment anchored at both
  // ends: the whole text, character for character (no segment table).
  if (std::memchr(pattern.data(), rules.multi, pattern.size()) == nullptr) {
    return text.size() == pattern.size() && segment_at(text, 0, pattern, rules);
  }

  Segment segments[kMaxSegments];
  int count = 0;
  size_t i = 0;
  while (i < pattern.size() && count < kMaxSegments) {
    while (i < pattern.size() && pattern[i] == rules.multi) ++i;
    if (i == pattern.size()) break;
    size_t seg_start = i;
    while (i < pattern.size() && pattern[i] != rules.multi) ++i;
    // Every segment but one at the very start of the pattern follows a run
    // of wildcards.
    segments[count++] = Segment{pattern.subspan(seg_start, i - seg_start), seg_start > 0, i < pattern.size()};
  }
  if (count == 0) return true;  // only wildcards

  size_t pos = 0;  // start of the remaining text
  for (int s = 0; s < count; ++s) {
    const Segment& seg = segments[s];
    size_t remaining = text.size() - pos;
    if (seg.chars.size() > remaining) return false;
    if (seg.followed) {
      bool anchored = (s == 0 && !seg.preceded);
      size_t last_start = text.size() - seg.chars.size();
      size_t found = text.size() + 1;
      for (size_t at = pos; at <= last_start; ++at) {
        if (segment_at(text, at, seg.chars, rules)) {
          found = at;
          break;
        }
        if (anchored) break;
      }
      if (found > text.size()) return false;
      pos = found + seg.chars.size();
    } else {
      // The closing segment: it must end the text; without any wildcard
      // before it either, it must be the whole remaining text.
      if (!seg.preceded && remaining != seg.chars.size()) return false;
      return segment_at(text, text.size() - seg.chars.size(), seg.chars, rules);
    }
  }
  return true;
}

}  // namespace marlin
