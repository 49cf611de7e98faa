/*
 * Resolves colour names to numbers and builds the attribute kept in the caller's ConsoleState. A
 * name is tried against the table in index order, and the index found becomes the attribute's low
 * four bits. Applying a name changes the attribute alone, so a push before it and a pop after it
 * bring the earlier look back.
 */
#include "console/colours.h"

#include "base/address_space.h"
#include "values/character_case.h"

namespace marlin {

const std::array<std::string_view, kColourCount> kColourNames = {
    "BLACK",       "BLUE",       "GREEN",       "CYAN",       "RED",         "MAGENTA",
    "BROWN",       "GRAY",       "LIGHT BLACK", "LIGHT BLUE", "LIGHT GREEN", "LIGHT CYAN",
    "LIGHT RED",   "LIGHT MAGENTA", "YELLOW",   "WHITE",
};

namespace {

bool matches(std::string_view given, std::string_view colour) {
  size_t g = 0, c = 0;
  while (g < given.size() && c < colour.size()) {
    if (given[g] == ' ') {
      // A space ends the given word: the rest of the colour's word is what
      // the abbreviation left out.
      while (g < given.size() && given[g] == ' ') ++g;
      while (c < colour.size() && colour[c] != ' ') ++c;
      while (c < colour.size() && colour[c] == ' ') ++c;
      continue;
    }
    char ch = fold_ascii_upper(given[g]);
    if (ch != colour[c]) return false;
    ++g;
    ++c;
  }
  return true;
}

}  // namespace

// Table order settles ambiguous abbreviations: "bl" gives 0 (BLACK), "blu" gives 1 (BLUE).
std::optional<int> con_find_colour(std::string_view name, int count) {
  if (count > kColourCount) count = kColourCount;
  for (int i = 0; i < count; ++i)
    if (matches(name, kColourNames[size_t(i)])) return i;
  return std::nullopt;
}

bool is_monochrome(const ConsoleState& state) {
  return state.video_segment == AddressSpace::kMonoVideoSegment;
}

bool con_apply_colour_name(ConsoleState& state, std::string_view name) {
  if (is_monochrome(state)) return false;
  const std::optional<int> colour = con_find_colour(name, kColourCount);
  // Text in the background's own colour would be invisible.
  if (!colour || *colour == state.background) return false;
  state.attribute = uint16_t(state.background * 16 + *colour);
  return true;
}

void con_set_reverse(ConsoleState& state, bool on) {
  // The mask drops the intensity bit, which would land in the blink bit: foreground 14 on
  // background 1 gives 6 * 16 + 1 = 97.
  if (on)
    state.attribute = uint16_t((state.foreground & 7) * 16 + state.background);
  else
    state.attribute = uint16_t(state.background * 16 + state.foreground);
}

void con_colour_push(ConsoleState& state) {
  state.colour_save = ColourSlot{state.attribute, state.foreground, state.background, 1};
}

void con_colour_pop(ConsoleState& state) {
  // Restored rather than recomputed from the two colours, so reverse video set before the push
  // survives.
  state.attribute = state.colour_save.attribute;
  state.foreground = state.colour_save.foreground;
  state.background = state.colour_save.background;
  state.colour_save.active = 0;
}

}  // namespace marlin
