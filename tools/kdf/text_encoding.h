#pragma once
// The texts of a database are code page 437 bytes; the files kdf reads and
// writes hold UTF-8 unless told otherwise. Bytes below 128 stay as they are
// both ways (line ends and tabs in a NOTE remain line ends and tabs); the
// upper half maps to the characters code page 437 draws there.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::kdf {

std::string cp437_text_to_utf8(std::string_view bytes);

// Where a text could not be converted: the byte offset of the character in
// the UTF-8 text, and the character (nothing when the bytes there are not
// UTF-8 at all).
struct Unconvertible {
  size_t offset = 0;
  std::optional<char32_t> character;
};
std::optional<std::string> utf8_text_to_cp437(std::string_view utf8, Unconvertible* bad);

// "U+0142 'ł'", or "bytes that are not UTF-8", for a reason.
std::string describe_unconvertible(std::string_view utf8, const Unconvertible& bad);

// Skips a UTF-8 byte-order mark at the start.
std::string_view without_byte_order_mark(std::string_view text);

}  // namespace marlin::kdf
