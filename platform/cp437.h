#pragma once
// Code page 437, the PC's character set, as Unicode glyphs.
//
// The screen stores every byte as a glyph: the control bytes 1..31 and 127
// have pictures of their own (smileys, card suits, arrows, the house), so the
// table covers all 256 bytes. Byte 0 is drawn as a blank; 255 is the
// no-break space.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::platform {

// The Unicode code point of the glyph of a byte.
char32_t cp437_code_point(uint8_t byte);

// The glyph of a byte in UTF-8 (1 to 3 bytes), ready to be written out.
std::string_view cp437_utf8(uint8_t byte);

// The byte whose glyph is this code point, for characters typed on a
// Unicode keyboard. Only printable characters map: ASCII 32..126 and the
// upper half 128..255; the pictures of the control bytes map to nothing, so
// typing one can never inject a control character.
std::optional<uint8_t> cp437_from_code_point(char32_t code_point);

// Appends the UTF-8 form of a code point (U+0000..U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// A run of bytes as UTF-8 glyphs.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace marlin::platform
