#pragma once
// The one text message of the page: {"resize":[COLS,ROWS]}. Anything else in
// a text frame is refused; sizes outside what a terminal can be are clamped.
#include <optional>
#include <string_view>

namespace marlin::web {

struct TerminalSize {
  int columns;
  int rows;
  bool operator==(const TerminalSize&) const = default;
};

inline constexpr int kMinimumSide = 1;
inline constexpr int kMaximumColumns = 500;
inline constexpr int kMaximumRows = 200;

// The size the message asks for, clamped to 1..500 columns and 1..200 rows;
// nothing when the text is not the message (blanks between its parts are
// allowed, nothing else).
std::optional<TerminalSize> parse_resize(std::string_view text);

}  // namespace marlin::web
