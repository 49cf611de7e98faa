#pragma once
// Matching a text against a pattern with a multi-character wildcard (any run
// of characters, default '*') and a single-character wildcard (any one
// character, default '?'). Used by the converting text comparisons = and <>,
// by CONTAINS, and by the date and time pattern comparisons.
#include <cstdint>
#include <span>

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

}  // namespace marlin
