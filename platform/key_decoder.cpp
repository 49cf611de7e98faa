#include "platform/key_decoder.h"

#include <array>
#include <optional>

#include "platform/cp437.h"

namespace marlin::platform {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint16_t kEsc = 0x011B;
// A sequence longer than this is no key report: drop it.
constexpr size_t kMaxSequence = 32;

// Modifier bits as the terminals encode them (parameter value - 1).
constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// The keys that have their own codes with modifiers on the PC.
enum class Named : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome, kEnd, kUp, kDown, kPgUp, kPgDn, kLeft, kRight, kIns, kDel,
  kTab, kEnter, kBackspace, kEsc,
  kCount
};

struct NamedCodes {
  uint16_t plain, shift, ctrl, alt;
};

constexpr std::array<NamedCodes, size_t(Named::kCount)> kNamed = {{
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x4700, 0x4700, 0x7700, 0x4700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x4F00},  // End
    {0x4800, 0x4800, 0x4800, 0x4800},  // Up
    {0x5000, 0x5000, 0x5000, 0x5000},  // Down
    {0x4900, 0x4900, 0x8400, 0x4900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0x5100},  // PgDn
    {0x4B00, 0x4B00, 0x7300, 0x4B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x4D00},  // Right
    {0x5200, 0x5200, 0x5200, 0x5200},  // Ins
    {0x5300, 0x5300, 0x5300, 0x5300},  // Del
    {0x0F09, 0x0F00, 0x0F09, 0x0F09},  // Tab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C0D},  // Enter
    {0x0E08, 0x0E08, 0x0E7F, 0x0E08},  // Backspace
    {0x011B, 0x011B, 0x011B, 0x011B},  // Esc
}};

uint16_t named_code(Named key, unsigned mods) {
  const NamedCodes& c = kNamed[size_t(key)];
  if (mods & (kAlt | kMeta)) return c.alt;
  if (mods & kCtrl) return c.ctrl;
  if (mods & kShift) return c.shift;
  return c.plain;
}

Named function_key(int n) { return Named(int(Named::kF1) + n - 1); }

// Scan codes of the letters a..z, for Alt-letter.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

KeyDecode key(uint16_t code, size_t length) { return {KeyDecodeKind::kKey, code, length}; }
KeyDecode ignored(size_t length) { return {KeyDecodeKind::kIgnored, 0, length}; }
KeyDecode incomplete() { return {KeyDecodeKind::kIncomplete, 0, 0}; }
KeyDecode brk(size_t length) { return {KeyDecodeKind::kBreak, 0, length}; }

// The PC code of Alt with a character; the character's own code when the PC
// keyboard has no Alt form of it (its Alt is then simply not seen).
KeyDecode alt_character(uint8_t c, uint16_t plain, size_t length) {
  uint8_t lower = (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c;
  if (c >= 1 && c <= 26 && c != 8 && c != 9 && c != 10 && c != 13) lower = uint8_t('a' + c - 1);
  if (lower >= 'a' && lower <= 'z') return key(uint16_t(kLetterScan[lower - 'a'] << 8), length);
  if (c >= '1' && c <= '9') return key(uint16_t((0x78 + c - '1') << 8), length);
  if (c == '0') return key(0x8100, length);
  if (c == '-') return key(0x8200, length);
  if (c == '=') return key(0x8300, length);
  return key(plain, length);
}

// A single byte below 0x80 (not Esc).
KeyDecode plain_byte(uint8_t c, const KeyDecoderOptions& opt) {
  if (c == 0x03) return brk(1);
  if (c == 0x00) return key(0x0300, 1);  // Ctrl-@, as the PC keyboard reports it
  if (c == opt.erase_byte) return key(0x0E08, 1);
  if (c == 0x08 || c == 0x7F) return key(0x0E7F, 1);
  switch (c) {
    case 0x09: return key(0x0F09, 1);
    case 0x0D: return key(0x1C0D, 1);
    case 0x0A: return key(0x1C0A, 1);
    case 0x20: return key(0x3920, 1);
    default: return key(c, 1);
  }
}

// A UTF-8 sequence starting with a byte >= 0x80: the CP437 character whose
// glyph it is, else dropped.
KeyDecode utf8_character(std::span<const uint8_t> in, bool more) {
  uint8_t lead = in[0];
  size_t need;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) { need = 2; cp = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) { need = 3; cp = lead & 0x0F; }
  else if (lead >= 0xF0 && lead <= 0xF4) { need = 4; cp = lead & 0x07; }
  else return ignored(1);
  for (size_t i = 1; i < need; ++i) {
    if (i >= in.size()) return more ? incomplete() : ignored(in.size());
    if ((in[i] & 0xC0) != 0x80) return ignored(i);
    cp = (cp << 6) | (in[i] & 0x3F);
  }
  auto byte = cp437_from_code_point(cp);
  if (!byte) return ignored(need);
  return key(*byte, need);
}

struct Params {
  std::array<int, 4> value{};  // missing parameters are 0
  int count = 0;
  bool private_marker = false;  // '<', '=', '>' or '?' first: a report, not a key
};

// Parameter bytes (0x30..0x3F) of a control sequence; ':' sub-parameters are
// skipped (only the first of a group counts).
Params parse_params(std::span<const uint8_t> p) {
  Params out;
  if (!p.empty() && p[0] >= 0x3C) {
    out.private_marker = true;
    return out;
  }
  if (p.empty()) return out;
  bool in_sub = false;
  size_t index = 0;  // parameters past the fourth are read and ignored
  out.count = 1;
  for (uint8_t b : p) {
    if (b == ';') {
      in_sub = false;
      ++index;
      if (index < out.value.size()) out.count = int(index) + 1;
      continue;
    }
    if (b == ':') { in_sub = true; continue; }
    if (in_sub || b < '0' || b > '9' || index >= out.value.size()) continue;
    int& v = out.value[index];
    if (v < 100000) v = v * 10 + (b - '0');
  }
  return out;
}

unsigned modifier_bits(int param) { return param >= 2 ? unsigned(param - 1) : 0; }

// An ordinary key reported with modifiers (xterm's modifyOtherKeys form
// CSI 27;m;c~ and the CSI c;m u form): `c` is the key's character.
KeyDecode modified_character(int c, unsigned mods, size_t length, const KeyDecoderOptions& opt) {
  switch (c) {
    case 9: return key(named_code(Named::kTab, mods), length);
    case 13: return key(named_code(Named::kEnter, mods), length);
    case 27: return key(kEsc, length);
    case 8:
    case 127: return key(named_code(Named::kBackspace, mods), length);
    default: break;
  }
  if (c < 0x20 || c > 0x7E) {
    auto byte = cp437_from_code_point(char32_t(c));
    if (c < 0 || !byte) return ignored(length);
    return key(*byte, length);
  }
  if (mods & (kAlt | kMeta)) {
    uint16_t plain = c == ' ' ? 0x3920 : uint16_t(c);
    return alt_character(uint8_t(c), plain, length);
  }
  if (mods & kCtrl) {
    if (c == 'c' || c == 'C') return brk(length);
    if ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z')) {
      KeyDecode d = plain_byte(uint8_t(c & 0x1F), opt);
      d.length = length;
      return d;
    }
  }
  if (c == ' ') return key(0x3920, length);
  return key(uint16_t(c), length);
}

// The key of "CSI n ~" (and rxvt's "CSI n ^", "CSI n $", "CSI n @").
KeyDecode tilde_key(int n, unsigned mods, bool explicit_mods, size_t length,
                    const KeyDecoderOptions& opt) {
  switch (n) {
    case 1: case 7: return key(named_code(Named::kHome, mods), length);  // VT220 Find, rxvt Home
    case 2: return key(named_code(Named::kIns, mods), length);
    case 3: return key(named_code(Named::kDel, mods), length);
    case 4: case 8: return key(named_code(Named::kEnd, mods), length);  // VT220 Select, rxvt End
    case 5: return key(named_code(Named::kPgUp, mods), length);
    case 6: return key(named_code(Named::kPgDn, mods), length);
    case 11: case 12: case 13: case 14: case 15:
      return key(named_code(function_key(n - 10), mods), length);
    case 17: case 18: case 19: case 20: case 21:
      return key(named_code(function_key(n - 11), mods), length);
    default: break;
  }
  // F11..F20 without a modifier parameter: VT220 keyboards, rxvt and the Linux
  // console send these for Shift-F1..Shift-F10. With a parameter (xterm) 23
  // and 24 are the real F11 and F12, which the PC keyboard never reported.
  static constexpr std::array<int, 10> kShifted = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 10; ++i) {
    if (n != kShifted[size_t(i)]) continue;
    if (explicit_mods && (n == 23 || n == 24)) return ignored(length);
    return key(named_code(function_key(i + 1), mods | kShift), length);
  }
  return ignored(length);
}

// The key named by the final byte of "CSI 1;m X" and "SS3 X": the cursor
// keys, Home, End and F1..F4.
std::optional<Named> final_key(uint8_t final) {
  switch (final) {
    case 'A': return Named::kUp;
    case 'B': return Named::kDown;
    case 'C': return Named::kRight;
    case 'D': return Named::kLeft;
    case 'H': return Named::kHome;
    case 'F': return Named::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1);
    default: return std::nullopt;
  }
}

// rxvt's cursor keys with a modifier: lower-case finals (Shift after CSI,
// Ctrl after SS3).
std::optional<Named> rxvt_arrow(uint8_t final) {
  switch (final) {
    case 'a': return Named::kUp;
    case 'b': return Named::kDown;
    case 'c': return Named::kRight;
    case 'd': return Named::kLeft;
    default: return std::nullopt;
  }
}

// "ESC [" ... : a control sequence introducer report.
KeyDecode csi(std::span<const uint8_t> in, bool more, const KeyDecoderOptions& opt) {
  // Linux console F1..F5: ESC [ [ A..E
  if (in.size() >= 3 && in[2] == '[') {
    if (in.size() < 4) return more ? incomplete() : ignored(3);
    if (in[3] >= 'A' && in[3] <= 'E') return key(named_code(function_key(in[3] - 'A' + 1), 0), 4);
    return ignored(in[3] >= 0x20 && in[3] < 0x7F ? 4 : 3);
  }
  size_t i = 2;
  while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
  size_t params_end = i;
  // rxvt's '$' (Shift) ends a sequence although it is an intermediate byte.
  if (i < in.size() && in[i] == '$' && params_end > 2) {
    Params p = parse_params(in.subspan(2, params_end - 2));
    size_t len = i + 1;
    if (p.private_marker) return ignored(len);
    if (p.value[0] >= 23) return ignored(len);  // rxvt Shift-F11 and above
    return tilde_key(p.value[0], kShift, true, len, opt);
  }
  while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
  if (i >= in.size()) {
    if (more && i < kMaxSequence) return incomplete();
    // Truncated: an "ESC [" alone was Alt-[ (the PC has no such code).
    return in.size() == 2 ? key('[', 2) : ignored(in.size());
  }
  uint8_t final = in[i];
  size_t len = i + 1;
  if (final < 0x40 || final > 0x7E) return ignored(i);  // broken: drop up to the stray byte
  if (params_end != i) return ignored(len);             // intermediates: no key uses them
  Params p = parse_params(in.subspan(2, params_end - 2));
  if (p.private_marker) return ignored(len);
  unsigned mods = p.count >= 2 ? modifier_bits(p.value[1]) : 0;
  bool explicit_mods = p.count >= 2;
  if (auto named = final_key(final)) return key(named_code(*named, mods), len);
  if (auto arrow = rxvt_arrow(final)) return key(named_code(*arrow, kShift), len);  // rxvt: Shift
  switch (final) {
    case 'Z': return key(named_code(Named::kTab, mods | kShift), len);
    case '~':
      if (p.value[0] == 27 && p.count >= 3)
        return modified_character(p.value[2], modifier_bits(p.value[1]), len, opt);
      return tilde_key(p.value[0], mods, explicit_mods, len, opt);
    case '^': return tilde_key(p.value[0], mods | kCtrl, false, len, opt);
    case '@': return tilde_key(p.value[0], mods | kCtrl | kShift, false, len, opt);
    case 'u':
      if (p.count == 0) return ignored(len);
      return modified_character(p.value[0], mods, len, opt);
    default: return ignored(len);  // focus reports, keypad centre, anything else
  }
}

// "ESC O" ... : single-shift reports (application cursor keys, F1..F4, keypad).
KeyDecode ss3(std::span<const uint8_t> in, bool more) {
  size_t i = 2;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9') ++i;  // old xterm: ESC O 5 P
  if (i >= in.size()) {
    if (more) return incomplete();
    return in.size() == 2 ? key(0x1800, 2) : ignored(in.size());  // "ESC O" is Alt-O
  }
  unsigned mods = 0;
  if (i > 2) {
    int m = 0;
    for (size_t k = 2; k < i && m < 1000; ++k) m = m * 10 + (in[k] - '0');
    mods = modifier_bits(m);
  }
  uint8_t final = in[i];
  size_t len = i + 1;
  if (auto named = final_key(final)) return key(named_code(*named, mods), len);
  if (auto arrow = rxvt_arrow(final)) return key(named_code(*arrow, kCtrl), len);  // rxvt: Ctrl
  switch (final) {
    // the keypad in application mode
    case 'M': return key(0x1C0D, len);
    case 'X': return key('=', len);
    case 'j': return key('*', len);
    case 'k': return key('+', len);
    case 'l': return key(',', len);
    case 'm': return key('-', len);
    case 'n': return key('.', len);
    case 'o': return key('/', len);
    default:
      if (final >= 'p' && final <= 'y') return key(uint16_t('0' + final - 'p'), len);
      if (final < 0x20 || final == 0x7F) return ignored(i);
      return ignored(len);
  }
}

KeyDecode escape(std::span<const uint8_t> in, bool more, const KeyDecoderOptions& opt) {
  if (in.size() == 1) return more ? incomplete() : key(kEsc, 1);
  uint8_t second = in[1];
  if (second == '[') return csi(in, more, opt);
  if (second == 'O') return ss3(in, more);
  if (second == kEscByte) {
    // Alt with a key that is itself a sequence (rxvt's and xterm's meta
    // prefix): ESC ESC [ 1 1 ~ is Alt-F1. Anything else: this Esc alone.
    KeyDecode rest = escape(in.subspan(1), more, opt);
    if (rest.kind == KeyDecodeKind::kIncomplete) return rest;
    if (rest.kind == KeyDecodeKind::kKey && rest.length > 1) {
      uint16_t code = rest.code;
      for (const NamedCodes& c : kNamed)
        if (c.plain == code || c.shift == code || c.ctrl == code) { code = c.alt; break; }
      return key(code, rest.length + 1);
    }
    return key(kEsc, 1);
  }
  // Alt with an ordinary key: the terminal sends Esc before it.
  if (second >= 0x80) {
    KeyDecode ch = utf8_character(in.subspan(1), more);
    if (ch.kind == KeyDecodeKind::kIncomplete) return ch;
    ch.length += 1;
    return ch;
  }
  KeyDecode plain = plain_byte(second, opt);
  if (plain.kind == KeyDecodeKind::kBreak) return brk(2);
  return alt_character(second, plain.code, 2);
}

}  // namespace

KeyDecode decode_key(std::span<const uint8_t> input, bool more_may_follow,
                     const KeyDecoderOptions& options) {
  if (input.empty()) return incomplete();
  uint8_t first = input[0];
  if (first == kEscByte) return escape(input, more_may_follow, options);
  if (first >= 0x80) return utf8_character(input, more_may_follow);
  return plain_byte(first, options);
}

}  // namespace marlin::platform
