#pragma once
// Letter case in the PC character set. The plain letters a-z and A-Z map by
// 32; the accented letters among the bytes 129..165 map through fixed tables
// (several accented lower-case letters have no accented capital and become the
// plain capital). In the lower-case direction byte 255 (a non-breaking blank)
// becomes an ordinary blank.
#include <cstdint>
#include <string>
#include <string_view>

namespace marlin {

uint8_t pc_upper(uint8_t c);
uint8_t pc_lower(uint8_t c);

// The folding used by comparisons and name lookups: a-z to A-Z only.
constexpr uint8_t fold_ascii_upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }
constexpr char fold_ascii_upper(char c) { return char(fold_ascii_upper(uint8_t(c))); }
inline std::string fold_ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold_ascii_upper(c);
  return out;
}

}  // namespace marlin
