#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlin::platform {
namespace {

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Case {
  const char* family;
  std::string input;
  uint16_t code;
};

// Whole sequences as each terminal family sends them, to the PC's KeyCodes.
const std::vector<Case> kCases = {
    // single bytes
    {"byte", "a", 0x0061},
    {"byte", "Z", 0x005A},
    {"byte", " ", 0x3920},
    {"byte", "\r", 0x1C0D},
    {"byte", "\n", 0x1C0A},  // Ctrl-Enter (Ctrl-J)
    {"byte", "\t", 0x0F09},
    {"byte", "\x7f", 0x0E08},  // the erase byte: Backspace
    {"byte", "\x08", 0x0E7F},  // the other one: Ctrl-Backspace
    {"byte", "\x13", 0x0013},  // Ctrl-S reaches the pause check
    {"byte", std::string(1, '\0'), 0x0300},
    {"byte", "\xc3\xa9", 0x0082},      // é typed in UTF-8
    {"byte", "\xe2\x96\x91", 0x00B0},  // a shade glyph
    // xterm and its followers
    {"xterm", "\x1b[A", 0x4800},
    {"xterm", "\x1b[B", 0x5000},
    {"xterm", "\x1b[C", 0x4D00},
    {"xterm", "\x1b[D", 0x4B00},
    {"xterm", "\x1bOA", 0x4800},  // application cursor mode
    {"xterm", "\x1b[H", 0x4700},
    {"xterm", "\x1b[F", 0x4F00},
    {"xterm", "\x1bOH", 0x4700},
    {"xterm", "\x1b[1;5D", 0x7300},  // Ctrl-Left
    {"xterm", "\x1b[1;5C", 0x7400},
    {"xterm", "\x1b[1;5H", 0x7700},
    {"xterm", "\x1b[1;5F", 0x7500},
    {"xterm", "\x1b[1;2A", 0x4800},  // Shift-Up: the PC has no code of its own
    {"xterm", "\x1b[1;3D", 0x4B00},  // Alt-Left likewise
    {"xterm", "\x1b[2~", 0x5200},
    {"xterm", "\x1b[3~", 0x5300},
    {"xterm", "\x1b[5~", 0x4900},
    {"xterm", "\x1b[6~", 0x5100},
    {"xterm", "\x1b[5;5~", 0x8400},  // Ctrl-PgUp
    {"xterm", "\x1b[6;5~", 0x7600},
    {"xterm", "\x1bOP", 0x3B00},
    {"xterm", "\x1bOS", 0x3E00},
    {"xterm", "\x1b[15~", 0x3F00},
    {"xterm", "\x1b[21~", 0x4400},
    {"xterm", "\x1b[1;2P", 0x5400},   // Shift-F1
    {"xterm", "\x1b[1;5Q", 0x5F00},   // Ctrl-F2
    {"xterm", "\x1b[1;3R", 0x6A00},   // Alt-F3
    {"xterm", "\x1b[1;7S", 0x6B00},   // Ctrl-Alt-F4: Alt wins
    {"xterm", "\x1bO2P", 0x5400},     // old xterm modifier form
    {"xterm", "\x1b[15;2~", 0x5800},  // Shift-F5
    {"xterm", "\x1b[17;5~", 0x6300},  // Ctrl-F6
    {"xterm", "\x1b[21;3~", 0x7100},  // Alt-F10
    {"xterm", "\x1b[19;6~", 0x6500},  // Ctrl-Shift-F8: Ctrl wins
    {"xterm", "\x1b[Z", 0x0F00},      // Shift-Tab
    {"xterm", "\x1bx", 0x2D00},       // Alt-x (meta sends Esc)
    {"xterm", "\x1bX", 0x2D00},
    {"xterm", "\x1b" "5", 0x7C00},     // Alt-5
    {"xterm", "\x1b\r", 0x1C0D},      // Alt-Enter: plain Enter
    {"xterm", "\x1b[27;5;13~", 0x1C0A},  // modifyOtherKeys Ctrl-Enter
    {"xterm", "\x1b[27;2;9~", 0x0F00},
    {"xterm", "\x1b[27;5;127~", 0x0E7F},
    {"xterm", "\x1b[13;5u", 0x1C0A},  // CSI u Ctrl-Enter
    {"xterm", "\x1b[97;3u", 0x1E00},  // CSI u Alt-a
    {"xterm", "\x1b[97;5u", 0x0001},  // CSI u Ctrl-a
    {"xterm", "\x1bOM", 0x1C0D},      // keypad Enter
    {"xterm", "\x1bOr", 0x0032},      // keypad 2
    // VT220 editing keypad and function keys; F11..F20 are Shift-F1..F10
    {"vt220", "\x1b[1~", 0x4700},
    {"vt220", "\x1b[4~", 0x4F00},
    {"vt220", "\x1b[17~", 0x4000},
    {"vt220", "\x1b[23~", 0x5400},
    {"vt220", "\x1b[24~", 0x5500},
    {"vt220", "\x1b[28~", 0x5800},
    {"vt220", "\x1b[34~", 0x5D00},
    // rxvt
    {"rxvt", "\x1b[11~", 0x3B00},
    {"rxvt", "\x1b[14~", 0x3E00},
    {"rxvt", "\x1b[7~", 0x4700},
    {"rxvt", "\x1b[8~", 0x4F00},
    {"rxvt", "\x1b[11^", 0x5E00},      // Ctrl-F1
    {"rxvt", "\x1b[21^", 0x6700},      // Ctrl-F10
    {"rxvt", "\x1b[7^", 0x7700},       // Ctrl-Home
    {"rxvt", "\x1b[5^", 0x8400},       // Ctrl-PgUp
    {"rxvt", "\x1b[2$", 0x5200},       // Shift-Ins
    {"rxvt", "\x1bOd", 0x7300},        // Ctrl-Left
    {"rxvt", "\x1bOc", 0x7400},
    {"rxvt", "\x1b[a", 0x4800},        // Shift-Up
    {"rxvt", "\x1b\x1b[11~", 0x6800},  // Alt-F1 (meta prefix)
    {"rxvt", "\x1b\x1b[7~", 0x4700},   // Alt-Home: plain
    {"rxvt", "\x1b[23^", 0x5E00},      // Ctrl-Shift-F1: Ctrl wins
    // Linux console
    {"linux", "\x1b[[A", 0x3B00},
    {"linux", "\x1b[[E", 0x3F00},
    {"linux", "\x1b[1~", 0x4700},
    {"linux", "\x1b[4~", 0x4F00},
    {"linux", "\x1b[25~", 0x5600},  // Shift-F3
};

TEST(KeyDecoder, TranslatesEachFamilysSequences) {
  for (const Case& c : kCases) {
    KeyDecode d = decode_key(bytes(c.input), true);
    EXPECT_EQ(d, (KeyDecode{KeyDecodeKind::kKey, c.code, c.input.size()}))
        << c.family << " " << testing::PrintToString(c.input) << " gave 0x" << std::hex << d.code;
  }
}

TEST(KeyDecoder, TakesOneKeyFromTheFrontOfSeveral) {
  std::string in = "\x1b[A\x1b[Bq";
  KeyDecode d = decode_key(bytes(in), true);
  EXPECT_EQ(d, (KeyDecode{KeyDecodeKind::kKey, 0x4800, 3}));
  d = decode_key(bytes(in).subspan(3), true);
  EXPECT_EQ(d, (KeyDecode{KeyDecodeKind::kKey, 0x5000, 3}));
}

TEST(KeyDecoder, LoneEscWaitsThenIsEsc) {
  EXPECT_EQ(decode_key(bytes("\x1b"), true).kind, KeyDecodeKind::kIncomplete);
  EXPECT_EQ(decode_key(bytes("\x1b"), false), (KeyDecode{KeyDecodeKind::kKey, 0x011B, 1}));
  // Esc pressed twice: the first is a key of its own.
  EXPECT_EQ(decode_key(bytes("\x1b\x1b"), false), (KeyDecode{KeyDecodeKind::kKey, 0x011B, 1}));
}

TEST(KeyDecoder, CtrlCIsBreak) {
  EXPECT_EQ(decode_key(bytes("\x03"), true), (KeyDecode{KeyDecodeKind::kBreak, 0, 1}));
  EXPECT_EQ(decode_key(bytes("\x1b[99;5u"), true).kind, KeyDecodeKind::kBreak);
}

TEST(KeyDecoder, EraseByteDecidesWhichIsBackspace) {
  KeyDecoderOptions caret_h{0x08};
  EXPECT_EQ(decode_key(bytes("\x08"), true, caret_h).code, 0x0E08);
  EXPECT_EQ(decode_key(bytes("\x7f"), true, caret_h).code, 0x0E7F);
}

// Unknown, broken and truncated input never hangs and never becomes keys the
// application did not type.
TEST(KeyDecoder, DropsGarbageAndTruncatedSequences) {
  struct Bad {
    std::string input;
    bool more;
    KeyDecode expected;
  };
  const std::vector<Bad> cases = {
      {"\x1b[", true, {KeyDecodeKind::kIncomplete, 0, 0}},
      {"\x1b[1;5", true, {KeyDecodeKind::kIncomplete, 0, 0}},
      {"\x1b[15", false, {KeyDecodeKind::kIgnored, 0, 4}},     // cut off: dropped
      {"\x1b[", false, {KeyDecodeKind::kKey, '[', 2}},         // Alt-[: just '['
      {"\x1bO", false, {KeyDecodeKind::kKey, 0x1800, 2}},      // Alt-O
      {"\x1b[99~", true, {KeyDecodeKind::kIgnored, 0, 5}},     // unknown number
      {"\x1b[23;5~", true, {KeyDecodeKind::kIgnored, 0, 7}},   // xterm Ctrl-F11
      {"\x1b[<0;3;4M", true, {KeyDecodeKind::kIgnored, 0, 9}}, // a mouse report
      {"\x1b[I", true, {KeyDecodeKind::kIgnored, 0, 3}},       // focus in
      {"\x1b[1\x01", true, {KeyDecodeKind::kIgnored, 0, 3}},   // stray control byte
      {"\x1b[[Z", true, {KeyDecodeKind::kIgnored, 0, 4}},
      {"\xc3", true, {KeyDecodeKind::kIncomplete, 0, 0}},
      {"\xc3", false, {KeyDecodeKind::kIgnored, 0, 1}},
      {"\xc3x", true, {KeyDecodeKind::kIgnored, 0, 1}},        // 'x' survives
      {"\xff", true, {KeyDecodeKind::kIgnored, 0, 1}},
      {"\xe2\x98\xba", true, {KeyDecodeKind::kIgnored, 0, 3}}, // a smiley is no key
      {"\xf0\x9f\x98\x80", true, {KeyDecodeKind::kIgnored, 0, 4}},
  };
  for (const Bad& c : cases)
    EXPECT_EQ(decode_key(bytes(c.input), c.more), c.expected) << testing::PrintToString(c.input);

  // A runaway sequence without a final byte is cut at a fixed length.
  std::string runaway = "\x1b[" + std::string(40, '1');
  KeyDecode d = decode_key(bytes(runaway), true);
  EXPECT_EQ(d.kind, KeyDecodeKind::kIgnored);
  EXPECT_EQ(d.length, runaway.size());
}

}  // namespace
}  // namespace marlin::platform
