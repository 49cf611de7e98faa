/*
 * Turns the bytes of a menu block or a menu text file into a ParsedMenu. The two parsers are
 * independent and keep no state between calls. The block parser checks each length against the
 * block's size before using it and reports the first that does not fit; the file parser has no
 * failure, only a menu without items.
 */
#include "console/pick_lists/menu_sources.h"

#include <algorithm>
#include <string_view>

#include "base/little_endian.h"

namespace marlin {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr size_t kBlockHeader = 3;  // the unread byte, the style, the title length

// Only the line's letters are folded, so `word` must be given in small letters. "Columns" and
// "COL" both begin with "col".
bool begins_with_word(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

MenuBlockResult parse_menu_block(std::span<const uint8_t> block) {
  MenuBlockResult r;
  if (block.size() < kBlockHeader) {
    r.problem = "it is shorter than its header";
    return r;
  }
  const size_t title_length = block[2];
  // The 2 is the item count. In a block of 10 bytes a title of 5 just fits (3 + 5 + 2 = 10); a
  // title of 6 does not.
  if (kBlockHeader + title_length + 2 > block.size()) {
    r.problem = "its title and item count run past its end";
    return r;
  }
  ParsedMenu m;
  m.style = block[1];
  m.list.title.assign(reinterpret_cast<const char*>(block.data()) + kBlockHeader, title_length);
  size_t at = kBlockHeader + title_length;
  const size_t count = std::min<size_t>(le16(block.data() + at), kMenuMaxItems);
  at += 2;
  for (size_t i = 0; i < count; ++i) {
    // The first test guards the read of the length byte in the second. An item may end exactly at
    // the block's end.
    if (at >= block.size() || at + 1 + block[at] > block.size()) {
      r.problem = "item " + std::to_string(i + 1) + " of " + std::to_string(count) + " runs past its end";
      return r;
    }
    const size_t n = block[at];
    m.list.items.emplace_back(reinterpret_cast<const char*>(block.data()) + at + 1, n);
    at += 1 + n;
  }
  // Handed over only after the last item has passed, so a damaged block yields no partial menu.
  r.menu = std::move(m);
  return r;
}

ParsedMenu parse_menu_file(std::span<const uint8_t> text) {
  ParsedMenu m;
  bool started = false;
  size_t at = 0;
  while (at < text.size() && text[at] != kCtrlZ) {
    std::string line;
    while (at < text.size() && text[at] != '\r' && text[at] != '\n' && text[at] != kCtrlZ) {
      if (line.size() < kMenuFileLineLength) line.push_back(char(text[at]));
      ++at;
    }
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
    // Line ends are eaten in runs, so this happens only when the file starts with one. A line of
    // blanks is not empty and counts as an item.
    if (line.empty()) continue;
    if (started) {
      if (m.list.items.size() < kMenuMaxItems) m.list.items.push_back(std::move(line));
      continue;
    }
    std::string_view rest(line);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const bool columns = begins_with_word(rest, "col");
    if (!columns && !begins_with_word(rest, "row")) continue;
    started = true;
    m.style = columns ? 0 : 1;
    // "COLUMNS Main menu" gives the title "Main menu". Further blanks after the first stay in the
    // title; without a blank it is empty.
    const size_t space = rest.find(' ');
    if (space != std::string_view::npos) m.list.title = std::string(rest.substr(space + 1));
  }
  return m;
}

}  // namespace marlin
