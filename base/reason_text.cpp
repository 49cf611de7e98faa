/*
 * Copies text into a new string, passing printable ASCII and accepted UTF-8 sequences through and
 * turning each other byte into a four-character escape. The line-wise form splits at newlines
 * first, so that these survive the escaping.
 */
#include "base/reason_text.h"

#include <cstdint>

namespace marlin {
namespace {

void put_escaped(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4 bytes),
// 0 when there is none.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  const uint8_t lead = uint8_t(text[i]);
  size_t n = 0;
  uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  if (i + n > text.size()) return 0;
  // Keeps the lead byte's payload bits: the mask is 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
  uint32_t code = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const uint8_t b = uint8_t(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  // Overlong forms fall below min: E0 80 80 decodes to 0, under 0x800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;  // a C1 control: shown escaped
  return n;
}

}  // namespace

std::string escape_control_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += char(b);
      ++i;
      continue;
    }
    if (b >= 0x80) {
      if (size_t n = utf8_sequence_length(text, i)) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    // Only one byte is consumed, so the next is examined afresh: C2 9B becomes \xc2\x9b.
    put_escaped(out, b);
    ++i;
  }
  return out;
}

std::string escape_control_bytes_by_line(std::string_view lines) {
  std::string out;
  for (size_t start = 0; start < lines.size();) {
    size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) {
      out += escape_control_bytes(lines.substr(start));
      break;
    }
    out += escape_control_bytes(lines.substr(start, end - start));
    out += '\n';
    // After a final newline start equals the size, which ends the loop without adding another
    // line.
    start = end + 1;
  }
  return out;
}

}  // namespace marlin
