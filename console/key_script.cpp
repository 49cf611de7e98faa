/*
 * Turns script text into keys and plays them back through the keyboard interface. A parser
 * collects bytes and emits whole keys; a regular file passes through it once at the start, while
 * other input is parsed piece by piece whenever the key list runs dry. Polls and reads share one
 * position in that list and one break flag, so even a poll can read more input or step over a
 * break.
 */
#include "console/key_script.h"

#include <map>

#include "base/errors.h"
#include "platform/cp437.h"
#include "platform/host_input.h"
#include "platform/signals.h"

namespace marlin {

namespace {

// Built once, on first use. The transparent comparison lets a string_view be looked up without
// making a string; names match exactly, letter case included.
const std::map<std::string, KeyCode, std::less<>>& script_names() {
  static const std::map<std::string, KeyCode, std::less<>> names = [] {
    std::map<std::string, KeyCode, std::less<>> m;
    // First entry wins, as a lookup by code does: "[Alt][ESC]" is Esc too.
    for (int i = 0; i < kKeyNameCount; ++i) m.emplace(key_name_of_entry(i), kKeyNameCodes[i]);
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
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as
  // negative.
  auto b = [&](size_t k) { return uint8_t(text[i + k]); };
  uint8_t lead = b(0);
  // Continuation bytes (0x80 to 0xBF) cannot lead, and 0xC0 and 0xC1 could only start overlong
  // forms; all of these give 0. For C3 A9 the length is 2, the lead leaves 3, and 3 * 64 + 0x29
  // makes 0xE9.
  size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  // A character cut off by the end of the text also gives 0; the caller tells it from bad bytes by
  // how many bytes are left.
  if (n == 0 || i + n > text.size()) return 0;
  cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  return n;
}

// Parses a script as its bytes come: feed() appends bytes, parse_some()
// takes every key that is whole so far. A key cut off at the end of what has
// come so far waits for more, unless the input has ended.
class ScriptParser {
 public:
  void feed(std::string_view bytes) { text_.append(bytes); }

  void parse_some(std::vector<ScriptKey>& keys, bool at_end) {
    at_end_ = at_end;
    while (pos_ < text_.size()) {
      const size_t key_at = pos_;
      const int line_at = line_;
      const bool ahead_at = ahead_;
      try {
        parse_one(keys);
      } catch (const NeedMore&) {
        // The position may already be past a prefix: with "[Ctrl]" at the end of a piece, going
        // back to its '[' lets the next call read "[Ctrl][F1]" as one name.
        pos_ = key_at;
        line_ = line_at;
        ahead_ = ahead_at;
        break;
      }
    }
    // What stays is at most the one unfinished key, so used text does not pile up while streaming.
    text_.erase(0, pos_);
    pos_ = 0;
    // Between pieces a pending [Ahead] simply carries over to the next call; only at the end is
    // there no key left for it.
    if (at_end && ahead_) fail("[Ahead] at the end of the script");
  }

 private:
  // Thrown only while more input may come, and caught in parse_some, so it does not leave the
  // parser.
  struct NeedMore {};

  void parse_one(std::vector<ScriptKey>& keys) {
    char c = text_[pos_];
    if (c == '\n') {
      // A pending [Ahead] survives a line end and applies to the first key of a later line.
      ++line_;
      ++pos_;
      return;
    }
    if (c == '\r') {
      ++pos_;
      return;
    }
    ScriptKey key;
    // A lone '[' at the end of a piece may begin either "[[" or a name, so the choice has to wait.
    if (c == '[' && pos_ + 1 >= text_.size() && !at_end_) throw NeedMore{};
    if (c == '[' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '[') {
      key.code = '[';
      pos_ += 2;
    } else if (c == '[') {
      std::string name = bracket_token();
      if (name == "[Ahead]") {
        if (ahead_) fail("[Ahead] twice before one key");
        ahead_ = true;
        return;
      }
      if (name == "[Break]") {
        key.is_break = true;
      } else {
        if (is_group_prefix(name)) {
          if (pos_ >= text_.size() && !at_end_) throw NeedMore{};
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
      // No UTF-8 character is longer than 4 bytes, so with 4 or more at hand a failure is final.
      // With fewer, such as E2 82 before its AC arrives, the rest may still come.
      if (n == 0 && !at_end_ && text_.size() - pos_ < 4) throw NeedMore{};
      if (n == 0) fail("bytes that are not UTF-8");
      auto byte = platform::cp437_from_code_point(cp);
      if (!byte) fail("a character the PC character set does not have");
      key.code = key_code_of_character(*byte);
      pos_ += n;
    } else {
      key.code = key_code_of_character(uint8_t(c));
      ++pos_;
    }
    key.ahead = ahead_ || key.is_break;
    ahead_ = false;
    keys.push_back(key);
  }

  std::string bracket_token() {
    size_t close = text_.find(']', pos_);
    size_t line_end = text_.find('\n', pos_);
    // Waits only while neither ']' nor a line end is in sight; either one settles the case.
    if (close == std::string::npos && line_end == std::string::npos && !at_end_) throw NeedMore{};
    // A name may not cross a line end, so a forgotten ']' is reported on its own line instead of
    // running on to a later bracket.
    if (close == std::string::npos || (line_end != std::string::npos && line_end < close))
      fail("'[' without ']' (write [[ for a literal '[')");
    std::string token(text_.substr(pos_, close + 1 - pos_));
    pos_ = close + 1;
    return token;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw RunFailure("keyboard script line " + std::to_string(line_) + ": " + what);
  }

  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool ahead_ = false;
  bool at_end_ = false;
};

}  // namespace

// Passing the end flag makes a cut-off key an error at once instead of a wait.
std::vector<ScriptKey> parse_key_script(std::string_view text) {
  ScriptParser parser;
  parser.feed(text);
  std::vector<ScriptKey> keys;
  parser.parse_some(keys, true);
  return keys;
}

// A script that is read as its keys are used: a pipe, a device, a FIFO.
struct ScriptedKeyboard::Stream {
  std::unique_ptr<platform::HostInput> input;
  std::string name;
  ScriptParser parser;
  uint64_t bytes_read = 0;
};

// [Break], [Ahead] and "[[" are handled by the parser, not by the map, so they give nothing here.
std::optional<KeyCode> script_key_named(std::string_view name) {
  auto it = script_names().find(name);
  if (it == script_names().end()) return std::nullopt;
  return it->second;
}

ScriptedKeyboard::ScriptedKeyboard(std::vector<ScriptKey> keys) : keys_(std::move(keys)) {}
// The move and the destructor are defined here because unique_ptr needs the complete Stream type,
// which the header only declares.
ScriptedKeyboard::ScriptedKeyboard(ScriptedKeyboard&&) noexcept = default;
ScriptedKeyboard::~ScriptedKeyboard() = default;

ScriptedKeyboard ScriptedKeyboard::from_input(std::unique_ptr<platform::HostInput> input, const std::string& name) {
  const std::string too_long = "keyboard script " + name + " is longer than " +
                               std::to_string(kMaxScriptBytes >> 20) + " MiB: it is refused";
  std::string why;
  if (auto size = input->regular_file_size()) {
    // A file is read and checked whole at the start.
    if (*size > kMaxScriptBytes) throw RunFailure(too_long);
    std::string text(size_t(*size), '\0');
    size_t got = 0;
    // A read may return less than asked for, so it repeats until the buffer is full or the input
    // ends.
    while (got < text.size()) {
      auto n = input->read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()) + got, text.size() - got), why);
      if (!n) throw RunFailure("cannot read the keyboard script " + name + ": " + why);
      if (*n == 0) break;
      got += *n;
    }
    // If the file ended before its reported size, the zero bytes left over would otherwise be
    // parsed as keys.
    text.resize(got);
    return ScriptedKeyboard(parse_key_script(text));
  }
  ScriptedKeyboard keyboard(std::vector<ScriptKey>{});
  keyboard.stream_ = std::make_unique<Stream>();
  keyboard.stream_->input = std::move(input);
  keyboard.stream_->name = name;
  return keyboard;
}

ScriptedKeyboard ScriptedKeyboard::from_file(const std::string& host_path) {
  std::string why;
  auto input = platform::HostInput::open(host_path, why);
  if (!input) throw RunFailure("cannot read the keyboard script " + host_path + ": " + why);
  return from_input(std::move(input), host_path);
}

// Const to callers, yet it refills the mutable key list. It may throw on a read failure, an
// overlong stream or a malformed key.
bool ScriptedKeyboard::has_key() const {
  if (next_ < keys_.size()) return true;
  if (!stream_) return false;
  // Only the keys not used yet are kept.
  keys_.clear();
  next_ = 0;
  uint8_t chunk[kReadPiece];
  std::string why;
  // One piece may hold no whole key, only line ends or half a name, so reading goes on until a key
  // appears or the input ends.
  while (keys_.empty() && stream_) {
    auto n = stream_->input->read(chunk, why);
    if (!n) throw RunFailure("cannot read the keyboard script " + stream_->name + ": " + why);
    stream_->bytes_read += *n;
    if (stream_->bytes_read > kMaxScriptBytes)
      throw RunFailure("keyboard script " + stream_->name + " is longer than " +
                       std::to_string(kMaxScriptBytes >> 20) + " MiB: it is refused");
    stream_->parser.feed(std::string_view(reinterpret_cast<const char*>(chunk), *n));
    stream_->parser.parse_some(keys_, *n == 0);
    // Dropping the stream marks the end: later calls return false without reading again.
    if (*n == 0) stream_.reset();
  }
  return !keys_.empty();
}

// Several breaks in a row set the same flag, so they are reported as one.
void ScriptedKeyboard::reach_breaks() const {
  while (has_key() && keys_[next_].is_break) {
    break_flag_ = true;
    ++next_;
  }
}

// A termination signal ends a scripted run at its next key poll or read, as
// it ends a run on the terminal.
std::optional<uint16_t> ScriptedKeyboard::peek() {
  platform::end_run_if_asked();
  // Breaks are stepped over first, so a poll does not report one as a key; the flag keeps it for
  // take_break().
  reach_breaks();
  if (has_key() && keys_[next_].ahead) return keys_[next_].code;
  return std::nullopt;
}

uint16_t ScriptedKeyboard::read() {
  platform::end_run_if_asked();
  // True only if no poll has passed the break yet. After a poll has, this read returns the key
  // that follows, and the flag stays set.
  if (has_key() && keys_[next_].is_break) {
    // Ctrl-Break ends the wait.
    reach_breaks();
    return 0;
  }
  if (has_key()) return keys_[next_++].code;
  // Used up: Esc, so that every prompt and loop that stops on Esc stops; a
  // program that keeps reading ends the run.
  if (++exhausted_reads_ > kExhaustedReads) throw RunFailure("keyboard script exhausted");
  return keys::kEsc;
}

bool ScriptedKeyboard::take_break() {
  reach_breaks();
  bool was = break_flag_;
  break_flag_ = false;
  return was;
}

// Leaves the flag set, unlike take_break(), which clears it.
bool ScriptedKeyboard::break_pending() const {
  reach_breaks();
  return break_flag_;
}

}  // namespace marlin
