#include "engine/password_scramble.h"

#include <charconv>
#include <string>

#include "platform/environment.h"

namespace marlin {

std::optional<PasswordKey> password_key_from_text(std::string_view text) {
  PasswordKey key{};
  size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  for (size_t i = 0; i < key.size(); ++i) {
    skip_blanks();
    // from_chars in base 16 takes no 0x prefix, so it is stepped over first; a prefix without
    // digits then fails below.
    if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") at += 2;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value, 16);
    if (ec != std::errc() || end == text.data() + at || value > 0xFFFF) return std::nullopt;
    key[i] = uint16_t(value);
    at = size_t(end - text.data());
    skip_blanks();
    if (i + 1 < key.size()) {
      if (at >= text.size() || text[at] != ',') return std::nullopt;
      ++at;
    }
  }
  // Anything after the eighth word, such as the comma of a ninth, rejects the whole text.
  if (at != text.size()) return std::nullopt;
  return key;
}

std::optional<PasswordKey> password_key_of_environment() {
  std::optional<std::string> text = platform::environment_variable("MARLIN_PASSWORD_KEY");
  if (!text) return kDefaultPasswordKey;
  return password_key_from_text(*text);
}

uint8_t scramble_password_byte(uint8_t c, size_t position, const PasswordKey& key) {
  // 'A' (65) becomes 97 and, with key byte 0x3C, is stored as 0x5D.
  uint8_t x = (c >= 64 && c <= 95) ? uint8_t(c + 32) : uint8_t(c - 32);
  return uint8_t(x ^ uint8_t(key[position % key.size()] & 0xFF));
}

uint8_t unscramble_password_byte(uint8_t s, size_t position, const PasswordKey& key) {
  uint8_t x = uint8_t(s ^ uint8_t(key[position % key.size()] & 0xFF));
  // x = 97 gives 65, which is in range, so 'A'; x = 65 gives 33, out of range, so 97, 'a'.
  uint8_t shifted = uint8_t(x - 32);
  return (shifted >= 64 && shifted <= 95) ? shifted : uint8_t(x + 32);
}

std::string unscramble_password(std::span<const uint8_t> stored, const PasswordKey& key) {
  std::string text;
  for (size_t i = 0; i < stored.size() && i < kPasswordBytes; ++i)
    text.push_back(char(unscramble_password_byte(stored[i], i, key)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::array<uint8_t, kPasswordBytes> scramble_password(std::string_view text, const PasswordKey& key) {
  std::array<uint8_t, kPasswordBytes> stored{};
  for (size_t i = 0; i < kPasswordBytes; ++i) {
    uint8_t c = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
    stored[i] = scramble_password_byte(c, i, key);
  }
  return stored;
}

std::string normalise_password(std::string_view text, const PasswordKey& key) {
  return unscramble_password(scramble_password(text, key), key);
}

}  // namespace marlin
