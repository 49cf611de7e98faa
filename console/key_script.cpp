/*
 * Turns script text into a list of keys and plays that list back as a keyboard. The whole text is
 * parsed before the first key is delivered, so a malformed script fails with its line number and
 * not halfway through a run. Playback keeps one position in the list, shared by polls, reads and
 * break tests. Breaks at that position move into a flag that stays set until it is taken, while an
 * ordinary key is passed only by a read.
 */
#include "console/key_script.h"

#include <fstream>
#include <map>
#include <sstream>

#include "base/errors.h"
#include "platform/cp437.h"
#include "platform/signals.h"

namespace marlin {

namespace {

const std::map<std::string, KeyCode, std::less<>>& script_names() {
  static const std::map<std::string, KeyCode, std::less<>> names = [] {
    std::map<std::string, KeyCode, std::less<>> m;
    // First entry wins, as a lookup by code does: "[Alt][ESC]" is Esc too.
    for (int i = 0; i < kKeyNameCount; ++i) m.emplace(key_name_of_entry(i), kKeyNameCodes[i]);
    // The key-name table lacks Tab, Shift-Tab, Ins and Del, so scripts can name them although
    // key_name gives "" for their codes.
    m.emplace("[Tab]", keys::kTab);
    m.emplace("[Shift][Tab]", keys::kShiftTab);
    m.emplace("[Ins]", keys::kIns);
    m.emplace("[Del]", keys::kDel);
    m.emplace("[Ctrl][Left]", keys::kCtrlLeft);
    m.emplace("[Ctrl][Right]", keys::kCtrlRight);
    return m;
  }();
  return names;
}

bool is_group_prefix(std::string_view token) {
  return token == "[Ctrl]" || token == "[Alt]" || token == "[Shift]";
}

// Decodes one UTF-8 character at text[i]; the number of bytes it takes, or 0
// when the bytes are not UTF-8.
size_t decode_utf8(std::string_view text, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return uint8_t(text[i + k]); };
  uint8_t lead = b(0);
  size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  // The length is checked first, so that the loop below cannot read past the end of a cut-off
  // character.
  if (n == 0 || i + n > text.size()) return 0;
  // The lead byte gives the top bits and each later byte adds six: C3 A9 starts as 3 and becomes 3
  // * 64 + 0x29 = 0xE9.
  cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  return n;
}

class ScriptParser {
 public:
  explicit ScriptParser(std::string_view text) : text_(text) {}

  std::vector<ScriptKey> parse() {
    std::vector<ScriptKey> keys;
    bool ahead = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // Line ends only lay out the script and count lines for messages; the Enter key has to be
      // written as [Enter].
      if (c == '\n') {
        ++line_;
        ++pos_;
        continue;
      }
      if (c == '\r') {
        ++pos_;
        continue;
      }
      ScriptKey key;
      // Tested before the bracket names, which would otherwise take "[[" as the start of a token.
      if (c == '[' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '[') {
        key.code = '[';
        pos_ += 2;
      } else if (c == '[') {
        std::string name = bracket_token();
        if (name == "[Ahead]") {
          if (ahead) fail("[Ahead] twice before one key");
          ahead = true;
          // The mark stays set across line ends until the next key takes it.
          continue;
        }
        if (name == "[Break]") {
          key.is_break = true;
        } else {
          // "[Ctrl][F1]" is two tokens joined into one name for the lookup; the second must follow
          // directly, without a line end between.
          if (is_group_prefix(name)) {
            if (pos_ >= text_.size() || text_[pos_] != '[') fail(name + " must be followed by a key name");
            name += bracket_token();
          }
          auto it = script_names().find(name);
          if (it == script_names().end()) fail("unknown key name " + name);
          key.code = it->second;
        }
      } else if (uint8_t(c) >= 0x80) {
        char32_t cp = 0;
        size_t n = decode_utf8(text_, pos_, cp);
        if (n == 0) fail("bytes that are not UTF-8");
        auto byte = platform::cp437_from_code_point(cp);
        if (!byte) fail("a character the PC character set does not have");
        key.code = key_code_of_character(*byte);
        pos_ += n;
      } else {
        key.code = key_code_of_character(uint8_t(c));
        ++pos_;
      }
      // A break counts as ahead even without the mark, and the mark is cleared so that it covers
      // one key only.
      key.ahead = ahead || key.is_break;
      ahead = false;
      keys.push_back(key);
    }
    if (ahead) fail("[Ahead] at the end of the script");
    return keys;
  }

 private:
  std::string bracket_token() {
    // A token must close on its own line, which also keeps the line count right, since newlines
    // are counted only between tokens.
    size_t close = text_.find(']', pos_);
    size_t line_end = text_.find('\n', pos_);
    if (close == std::string_view::npos || (line_end != std::string_view::npos && line_end < close))
      fail("'[' without ']' (write [[ for a literal '[')");
    std::string token(text_.substr(pos_, close + 1 - pos_));
    pos_ = close + 1;
    return token;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw RunFailure("keyboard script line " + std::to_string(line_) + ": " + what);
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<ScriptKey> parse_key_script(std::string_view text) { return ScriptParser(text).parse(); }

std::optional<KeyCode> script_key_named(std::string_view name) {
  auto it = script_names().find(name);
  if (it == script_names().end()) return std::nullopt;
  return it->second;
}

ScriptedKeyboard::ScriptedKeyboard(std::vector<ScriptKey> keys) : keys_(std::move(keys)) {}

ScriptedKeyboard ScriptedKeyboard::from_file(const std::string& host_path) {
  // Binary mode hands the bytes over unchanged; the parser skips carriage returns itself.
  std::ifstream in(host_path, std::ios::binary);
  if (!in) throw RunFailure("cannot read the keyboard script " + host_path);
  std::ostringstream text;
  text << in.rdbuf();
  return ScriptedKeyboard(parse_key_script(text.str()));
}

// Breaks in a row merge into one flag. A break behind an unread key stays out of sight until that
// key is read.
void ScriptedKeyboard::reach_breaks() const {
  while (next_ < keys_.size() && keys_[next_].is_break) {
    break_flag_ = true;
    ++next_;
  }
}

// A termination signal ends a scripted run at its next key poll or read, as
// it ends a run on the terminal.
std::optional<uint16_t> ScriptedKeyboard::peek() {
  platform::end_run_if_asked();
  // Breaks are passed first, so that one does not hide a key marked ahead behind it. An unmarked
  // key is reported as not waiting, yet a read still delivers it.
  reach_breaks();
  if (next_ < keys_.size() && keys_[next_].ahead) return keys_[next_].code;
  return std::nullopt;
}

uint16_t ScriptedKeyboard::read() {
  platform::end_run_if_asked();
  // The flag stays set after the 0 is returned, so take_break can still report the break. If a
  // poll has already passed the break, this read delivers the next key instead.
  if (next_ < keys_.size() && keys_[next_].is_break) {
    // Ctrl-Break ends the wait.
    reach_breaks();
    return 0;
  }
  if (next_ < keys_.size()) return keys_[next_++].code;
  // Used up: Esc, so that every prompt and loop that stops on Esc stops; a
  // program that keeps reading ends the run.
  if (++exhausted_reads_ > kExhaustedReads) throw RunFailure("keyboard script exhausted");
  // The count is tested before this return, so exactly kExhaustedReads reads past the end get Esc
  // and the next one throws.
  return keys::kEsc;
}

bool ScriptedKeyboard::take_break() {
  reach_breaks();
  bool was = break_flag_;
  break_flag_ = false;
  return was;
}

// Leaves the flag set, unlike take_break, so asking twice gives the same answer.
bool ScriptedKeyboard::break_pending() const {
  reach_breaks();
  return break_flag_;
}

}  // namespace marlin
