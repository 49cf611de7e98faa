/*
 * Converts a view's condition between its stored token list and plain text. Reading checks every
 * count and position against the list before use and gives nothing if one fails.
 */
#include "engine/views/view_condition_text.h"

#include "base/little_endian.h"

namespace marlin {

std::optional<std::string> rebuild_condition_text(std::span<const uint8_t> list, uint8_t quote) {
  if (list.size() < 4) return std::nullopt;
  const uint32_t n = le16(&list[0]), t = le16(&list[2]);
  // Both counts are at most 65535, so this sum cannot overflow 32 bits.
  if (n + 4 * t > kMaxWhere) return std::nullopt;
  const size_t area = 4 + 4 * size_t(n);
  if (area + 4 * size_t(t) > list.size()) return std::nullopt;
  std::span<const uint8_t> text = list.subspan(area, 4 * size_t(t));
  std::string out;
  for (uint32_t k = 0; k < n; ++k) {
    // All starts come before all lengths: with n = 2, the second token's start is at byte 6 and
    // its length at byte 10.
    const uint32_t unit = le16(&list[4 + 2 * k]), length = le16(&list[4 + 2 * (n + k)]);
    // Unit 0 is refused first, since subtracting 1 would wrap around.
    if (unit < 1 || 4 * size_t(unit - 1) + length > text.size()) return std::nullopt;
    std::string token(reinterpret_cast<const char*>(&text[4 * size_t(unit - 1)]), length);
    const bool parenthesised = !token.empty() && token.front() == '(' && token.back() == ')';
    if (token.find(' ') != std::string::npos && !parenthesised) {
      std::string quoted(1, char(quote));
      for (char c : token) {
        quoted.push_back(c);
        if (uint8_t(c) == quote) quoted.push_back(c);
      }
      quoted.push_back(char(quote));
      token = std::move(quoted);
    }
    out += token;
    out.push_back(' ');
  }
  return out;
}

std::vector<uint8_t> make_token_list(const std::vector<std::string>& tokens) {
  const size_t n = tokens.size();
  std::vector<uint8_t> head(4 + 4 * n), area;
  put_le16(&head[0], uint16_t(n));
  for (size_t k = 0; k < n; ++k) {
    put_le16(&head[4 + 2 * k], uint16_t(area.size() / 4 + 1));
    put_le16(&head[4 + 2 * (n + k)], uint16_t(tokens[k].size()));
    area.insert(area.end(), tokens[k].begin(), tokens[k].end());
    // Pads to whole units: a 6-byte first token fills two units, so the next one starts at unit 3.
    area.resize((area.size() + 3) / 4 * 4, 0);
  }
  put_le16(&head[2], uint16_t(area.size() / 4));
  head.insert(head.end(), area.begin(), area.end());
  return head;
}

}  // namespace marlin
