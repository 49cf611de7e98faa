#include "values/wildcard.h"

#include <algorithm>
#include <cstddef>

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

bool same_characters(std::span<const uint8_t> text, std::span<const uint8_t> pattern, bool case_sensitive) {
  if (text.size() != pattern.size()) return false;
  if (case_sensitive) return std::equal(text.begin(), text.end(), pattern.begin());
  for (size_t i = 0; i < text.size(); ++i)
    if (fold_ascii_upper(text[i]) != fold_ascii_upper(pattern[i])) return false;
  return true;
}

// Splits a non-empty pattern into segments, calling `add` for each; at most
// kMaxSegments.
template <class Add>
void split_segments(std::span<const uint8_t> pattern, uint8_t multi, Add add) {
  int count = 0;
  size_t i = 0;
  while (i < pattern.size() && count < kMaxSegments) {
    while (i < pattern.size() && pattern[i] == multi) ++i;
    if (i == pattern.size()) break;
    size_t seg_start = i;
    while (i < pattern.size() && pattern[i] != multi) ++i;
    // Every segment but one at the very start of the pattern follows a run
    // of wildcards.
    add(Segment{pattern.subspan(seg_start, i - seg_start), seg_start > 0, i < pattern.size()});
    ++count;
  }
}

// `segment(s)` gives the s-th of `count` segments.
template <class SegmentAt>
bool match_segments(std::span<const uint8_t> text, SegmentAt segment, size_t count, const WildcardRules& rules) {
  if (count == 0) return true;  // only wildcards

  size_t pos = 0;  // start of the remaining text
  for (size_t s = 0; s < count; ++s) {
    const Segment seg = segment(s);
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

}  // namespace

bool wildcard_match(std::span<const uint8_t> text, std::span<const uint8_t> pattern, const WildcardRules& rules) {
  if (pattern.empty()) return text.empty();
  // A text that is the pattern byte for byte matches it whatever wildcards
  // it holds: each segment is found at its own place or before it.
  if (text.size() == pattern.size() && std::equal(text.begin(), text.end(), pattern.begin())) return true;
  bool has_multi = false, has_single = false;
  for (uint8_t c : pattern) {
    has_multi |= c == rules.multi;
    has_single |= c == rules.single;
  }
  // Without either wildcard the text must be the pattern, character for
  // character under the case rule: what the one-segment match decides.
  if (!has_multi && !has_single) return same_characters(text, pattern, rules.case_sensitive);
  if (!has_multi) {
    // One segment, the whole pattern: no table of segments to set up.
    const Segment whole{pattern, false, false};
    return match_segments(text, [&](size_t) { return whole; }, 1, rules);
  }
  Segment segments[kMaxSegments];
  size_t count = 0;
  split_segments(pattern, rules.multi, [&](const Segment& s) { segments[count++] = s; });
  return match_segments(text, [&](size_t s) { return segments[s]; }, count, rules);
}

WildcardPattern::WildcardPattern(std::span<const uint8_t> pattern, uint8_t multi)
    : chars_(pattern.begin(), pattern.end()), empty_(pattern.empty()), multi_(multi) {
  if (empty_) return;
  split_segments(std::span<const uint8_t>(chars_), multi, [&](const Segment& s) {
    pieces_.push_back(Piece{uint32_t(s.chars.data() - chars_.data()), uint32_t(s.chars.size()), s.preceded,
                            s.followed});
  });
}

bool WildcardPattern::matches(std::span<const uint8_t> text, const WildcardRules& rules) const {
  if (empty_) return text.empty();
  const auto segment = [&](size_t s) {
    const Piece& p = pieces_[s];
    return Segment{std::span<const uint8_t>(chars_).subspan(p.start, p.length), p.preceded, p.followed};
  };
  return match_segments(text, segment, pieces_.size(), rules);
}

}  // namespace marlin
