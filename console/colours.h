#pragma once
// Colours: the 16 colour names, the lookup by (abbreviated) name, reverse
// video and the one-slot colour save.
//
// The attribute of a cell is background * 16 + foreground. On a monochrome
// adapter (video segment 0xB000) colour names are never applied.
#include <array>
#include <optional>
#include <string_view>

#include "console/console_state.h"

namespace marlin {

inline constexpr int kColourCount = 16;
// In colour-number order: 0 "BLACK" .. 7 "GRAY", 8 "LIGHT BLACK" .. 15 "WHITE".
extern const std::array<std::string_view, kColourCount> kColourNames;

// The number (0..count-1) of the first of the first `count` colour names that
// `name` matches, if any. Each word of the name may abbreviate the colour's
// word ("lig blu" is LIGHT BLUE), letters compare without case, and the
// comparison ends with success when either side runs out ("reddish" is RED,
// "b" is BLACK). An empty name is colour 0.
std::optional<int> con_find_colour(std::string_view name, int count);

bool is_monochrome(const ConsoleState& state);

// A foreground colour by name for the next output: the attribute becomes
// background * 16 + the colour, unless the adapter is monochrome, the name
// matches no colour, or the colour is the background's. Returns whether the
// attribute changed. (The foreground field itself keeps its value: the
// caller brackets this with con_colour_push / con_colour_pop.)
bool con_apply_colour_name(ConsoleState& state, std::string_view name);

// on: attribute = (foreground AND 7) * 16 + background; off: the plain
// attribute background * 16 + foreground.
void con_set_reverse(ConsoleState& state, bool on);

// Saves attribute, foreground and background and marks a temporary colour as
// active; pop puts them back and clears the mark. One slot: pushes do not nest.
void con_colour_push(ConsoleState& state);
void con_colour_pop(ConsoleState& state);

}  // namespace marlin
