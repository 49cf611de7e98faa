#pragma once
// Turns the bytes a terminal sends for its keys into PC KeyCodes.
//
// Terminals report keys as single bytes (letters, control characters), UTF-8
// sequences, or escape sequences (cursor and function keys, modifiers). The
// families understood are xterm (and its followers: GNOME Terminal, tmux,
// kitty's and xterm's extended forms), VT220, rxvt and the Linux console.
//
// The decoder is a pure function over the bytes received so far. It either
// finds one key at the front, tells that the front bytes are garbage to drop
// (unknown or malformed sequences never reach the application), or asks for
// more bytes when the front is a proper prefix of a sequence. The caller
// decides how long to wait for more: when nothing else arrives it calls again
// with `more_may_follow` false, and a lone Esc is then the Esc key.
//
// Modifiers follow the PC keyboard: Alt before Ctrl before Shift; a modifier
// that the PC gives no code of its own (Shift with a cursor key, Alt with
// Enter) leaves the plain key.
#include <cstddef>
#include <cstdint>
#include <span>

namespace marlin::platform {

struct KeyDecoderOptions {
  // The byte the terminal sends for Backspace (its erase character). The
  // other of 0x08 and 0x7F is then Ctrl-Backspace.
  uint8_t erase_byte = 0x7F;
};

enum class KeyDecodeKind : uint8_t {
  kKey,         // `code` is the key
  kBreak,       // Ctrl-C: the Ctrl-Break of the PC
  kIgnored,     // drop `length` bytes: nothing the application could use
  kIncomplete,  // the bytes may be the start of a sequence: wait for more
};

struct KeyDecode {
  KeyDecodeKind kind = KeyDecodeKind::kIgnored;
  uint16_t code = 0;
  size_t length = 0;  // bytes consumed (0 only for kIncomplete)

  bool operator==(const KeyDecode&) const = default;
};

// Decodes the key at the front of `input` (which must not be empty).
KeyDecode decode_key(std::span<const uint8_t> input, bool more_may_follow,
                     const KeyDecoderOptions& options = {});

}  // namespace marlin::platform
