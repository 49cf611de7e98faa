#pragma once
// Matching a text against a pattern with a multi-character wildcard (any run
// of characters, default '*') and a single-character wildcard (any one
// character, default '?'). Used by the converting text comparisons = and <>,
// by CONTAINS, and by the date and time pattern comparisons.
#include <cstdint>
#include <span>
#include <vector>

namespace marlin {

struct WildcardRules {
  uint8_t multi = '*';
  uint8_t single = '?';
  bool case_sensitive = false;  // off: a-z match A-Z
};

// The pattern is split at runs of the multi wildcard into at most 64 segments
// (what follows the 64th is ignored); the segments must occur in the text in
// order, each at the first place it fits, anchored at the start and the end of
// the text unless a multi wildcard stands there.
bool wildcard_match(std::span<const uint8_t> text, std::span<const uint8_t> pattern, const WildcardRules& rules);

// A pattern taken apart once for a given multi wildcard, for callers that
// match one pattern against many texts; matches() gives what wildcard_match
// gives for the same pattern under rules with that multi wildcard. It keeps
// a copy of the pattern.
class WildcardPattern {
 public:
  WildcardPattern() = default;
  WildcardPattern(std::span<const uint8_t> pattern, uint8_t multi);

  uint8_t multi() const { return multi_; }
  bool matches(std::span<const uint8_t> text, const WildcardRules& rules) const;

 private:
  struct Piece {
    uint32_t start = 0, length = 0;  // in chars_
    bool preceded = false, followed = false;
  };
  std::vector<uint8_t> chars_;
  std::vector<Piece> pieces_;
  bool empty_ = true;  // the pattern itself is empty
  uint8_t multi_ = '*';
};

}  // namespace marlin
