#pragma once
// The host layer's own case folding of names: a-z to A-Z only (the layers
// above have theirs in values/character_case.h).

namespace marlin::platform {

constexpr char fold_ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

}  // namespace marlin::platform
