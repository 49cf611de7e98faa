#pragma once
// The scripted keyboard (MARLIN_KEYS=FILE).
//
// A script is a sequence of keys: an ordinary character is that key (its
// KeyCode as the console reads it); a name in brackets is a key of the
// key-name table, spelled exactly as there ("[Enter]", "[Ctrl][F1]"), or one
// of [Tab], [Shift][Tab], [Ins], [Del], [Ctrl][Left], [Ctrl][Right] and
// [Break] (Ctrl-Break); "[[" is a literal '['. Line ends are not keys.
// "[Ahead]" before a key makes it typed ahead. Bytes of 0x80 and up that form
// UTF-8 stand for the PC character of that glyph.
//
// Timing: a key is typed when the program waits for one. While the next key
// is an ordinary one, peek reports nothing; a typed-ahead key is in the
// buffer as soon as the script reaches it, so peek reports it until it is
// read. [Break] is always typed ahead: reaching it sets the break flag.
// When the script is used up, peek reports nothing and every read returns
// Esc; the kExhaustedReads-th such read ends the run (RunFailure
// "keyboard script exhausted").
//
// Bound: a script is at most kMaxScriptBytes long. A file is read and
// checked whole at the start; a pipe, a device or a FIFO is read as its keys
// are used, only the keys not used yet kept, and refused (RunFailure) when
// it goes past the bound or a malformed key is reached.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_names.h"
#include "platform/host_console.h"

namespace marlin {

struct ScriptKey {
  KeyCode code = 0;
  bool ahead = false;     // typed ahead
  bool is_break = false;  // Ctrl-Break (code unused)
  bool operator==(const ScriptKey&) const = default;
};

// The keys of a script; a malformed script throws RunFailure with a one-line
// reason naming the line ("keyboard script line 3: unknown key name [F11]").
std::vector<ScriptKey> parse_key_script(std::string_view text);
// The KeyCode of a bracketed name ("[Ctrl][F1]"), or nothing.
std::optional<KeyCode> script_key_named(std::string_view name);

namespace platform {
class HostInput;
}

class ScriptedKeyboard final : public platform::Keyboard {
 public:
  static constexpr int kExhaustedReads = 100;
  static constexpr uint64_t kMaxScriptBytes = 1 << 20;

  explicit ScriptedKeyboard(std::vector<ScriptKey> keys);
  ScriptedKeyboard(ScriptedKeyboard&&) noexcept;
  ~ScriptedKeyboard() override;
  // The script in the file (see the bound above); RunFailure when it cannot
  // be read, is too long, or (a file) cannot be parsed.
  static ScriptedKeyboard from_file(const std::string& host_path);
  // The same from an input already open; `name` for the reasons.
  static ScriptedKeyboard from_input(std::unique_ptr<platform::HostInput> input, const std::string& name);

  std::optional<uint16_t> peek() override;
  uint16_t read() override;
  bool take_break() override;
  bool break_pending() const override;
  // The script moves on only when a key is read.
  bool answers_change_only_by_reads() const override { return true; }

  bool exhausted() const { return !has_key(); }

 private:
  struct Stream;
  static constexpr size_t kReadPiece = 4096;

  // True when a key is left, reading more of a streamed script when the
  // keys read so far are used up.
  bool has_key() const;
  // Steps over [Break] entries at the head of the script, setting the flag.
  void reach_breaks() const;

  mutable std::vector<ScriptKey> keys_;
  mutable std::unique_ptr<Stream> stream_;
  mutable size_t next_ = 0;
  mutable bool break_flag_ = false;
  int exhausted_reads_ = 0;
};

}  // namespace marlin
