/*
 * Converts texts between code page 437 and UTF-8. The way into UTF-8 has a result for every byte;
 * the way back stops at the first character it cannot place and records where, which
 * describe_unconvertible then turns into words with the help of the same text.
 */
#include "tools/kdf/text_encoding.h"

#include <cstdio>

#include "platform/cp437.h"

namespace marlin::kdf {

std::string cp437_text_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    uint8_t b = uint8_t(c);
    if (b < 0x80)
      out.push_back(c);
    else
      out += platform::cp437_utf8(b);
  }
  return out;
}

namespace {

// The code point at `at` and its length in bytes; nothing for bytes that are
// not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<std::pair<char32_t, size_t>> decode_at(std::string_view s, size_t at) {
  uint8_t b = uint8_t(s[at]);
  // The lead byte tells the length; a stray continuation byte gives 0 and is refused.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || at + n > s.size()) return std::nullopt;
  if (n == 1) return std::pair{char32_t(b), size_t(1)};
  // Keeps the lead byte's payload bits. For C5 82 the mask is 1F, leaving 5, and the loop makes (5
  // << 6) | 2 = U+0142.
  char32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    uint8_t c = uint8_t(s[at + k]);
    if ((c >> 6) != 2) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length: C0 AF decodes to 2F, below 80, and is refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, n};
}

}  // namespace

std::optional<std::string> utf8_text_to_cp437(std::string_view utf8, Unconvertible* bad) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    auto c = decode_at(utf8, at);
    if (!c) {
      if (bad) *bad = Unconvertible{at, std::nullopt};
      return std::nullopt;
    }
    auto [cp, length] = *c;
    std::optional<uint8_t> byte = cp < 0x80 ? std::optional<uint8_t>(uint8_t(cp)) : platform::cp437_from_code_point(cp);
    if (!byte) {
      if (bad) *bad = Unconvertible{at, cp};
      return std::nullopt;
    }
    out.push_back(char(*byte));
    at += length;
  }
  return out;
}

std::string describe_unconvertible(std::string_view utf8, const Unconvertible& bad) {
  if (!bad.character) return "bytes that are not UTF-8 (--cp437 reads code page 437 as it is)";
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(*bad.character));
  // Relies on `bad` coming from this same text, where the character did decode.
  auto length = decode_at(utf8, bad.offset)->second;
  return std::string(code) + " '" + std::string(utf8.substr(bad.offset, length)) +
         "', which code page 437 has no place for";
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace marlin::kdf
