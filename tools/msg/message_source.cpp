/*
 * Turns numbered message texts into the fixed-size records of a message file and back. The parser
 * converts each text to the PC character set, checks its number against the message index and its
 * length against the record, and remembers its source line. The builder relies on those checks and
 * uses the lines to report clashes over records. In both directions the record follows from the
 * number's index position: position p lives in record p + 1. The listing walks the index positions
 * and emits the same source form the parser reads.
 */
#include "tools/msg/message_source.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/message_index.h"
#include "core/messages.h"
#include "platform/cp437.h"

namespace marlin::msg {
namespace {

// Does not return, which lets callers use a value straight after their check; marlin-msg puts the
// input's name in front of the text.
[[noreturn]] void fail(int line, const std::string& why) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + why);
}

// UTF-8 to the PC character set; a character that has no PC form is an error.
std::string to_pc(std::string_view utf8, int line) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    char32_t cp;
    size_t n;
    // The lead byte gives the sequence length and the top bits of the code point, and each
    // following byte adds six bits. For C3 A9: 0xC3 & 0x1F is 3, shifted by six gives 0xC0, and
    // 0x29 joined to it gives 0xE9.
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      fail(line, "the text is not UTF-8");
    }
    // Must precede the loop below, which would otherwise read past the end when a sequence is cut
    // short.
    if (i + n > utf8.size()) fail(line, "the text is not UTF-8");
    for (size_t k = 1; k < n; ++k) {
      uint8_t cc = uint8_t(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) fail(line, "the text is not UTF-8");
      cp = (cp << 6) | (cc & 0x3F);
    }
    auto pc = platform::cp437_from_code_point(cp);
    // A zero byte is refused because a record's text ends at its first zero.
    if (!pc || *pc == 0) fail(line, "a character of the text has no form in the PC character set");
    out += char(*pc);
    i += n;
  }
  return out;
}

std::optional<int16_t> parse_number(std::string_view s) {
  // Six characters are enough for "-32768". The cap also keeps v far from overflowing an int, so
  // the 16-bit range can be tested after the loop.
  if (s.empty() || s.size() > 6) return std::nullopt;
  size_t i = (s[0] == '-') ? 1 : 0;
  // A lone "-" has no digits and is no number.
  if (i == s.size()) return std::nullopt;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < INT16_MIN || v > INT16_MAX) return std::nullopt;
  return int16_t(v);
}

}  // namespace

std::vector<SourceMessage> parse_message_source(std::string_view source) {
  std::vector<SourceMessage> out;
  std::map<int16_t, int> seen;
  int line_number = 0;
  for (size_t at = 0; at <= source.size();) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A "#" opens a comment only in the first column. An indented line that holds text has an
    // empty head and is refused as a bad number.
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string_view::npos) {
      if (end == source.size()) break;
      continue;
    }
    // Only the first blank separates, so further blanks belong to the text; a tab does not
    // separate. A number standing alone gets an empty text.
    size_t blank = line.find(' ');
    std::string_view head = line.substr(0, blank);
    std::string_view text = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (head == "+") {
      // The message must stand on the line directly above, so even a blank or comment line between
      // the two is an error.
      if (out.empty() || out.back().continued || out.back().line != line_number - 1)
        fail(line_number, "a second line must follow its message directly, and only one is allowed");
      std::string pc = to_pc(text, line_number);
      // Measured after conversion, where one character is one byte, and not in UTF-8 bytes.
      if (pc.size() > kMessageRecordBytes) fail(line_number, "a second line has at most 80 characters");
      out.back().continued = true;
      out.back().continuation = pc;
    } else {
      auto number = parse_number(head);
      if (!number) fail(line_number, "expected a message number or \"+\", found \"" + std::string(head) + "\"");
      if (!message_index_position(*number))
        fail(line_number, "message " + std::to_string(*number) + " is not in the message index");
      if (auto it = seen.find(*number); it != seen.end())
        fail(line_number, "message " + std::to_string(*number) + " is given twice (first on line " +
                              std::to_string(it->second) + ")");
      seen[*number] = line_number;
      std::string pc = to_pc(text, line_number);
      if (pc.size() > kMessageTextLimit) fail(line_number, "a message text has at most 79 characters");
      out.push_back(SourceMessage{*number, pc, false, {}, line_number});
    }
    if (end == source.size()) break;
  }
  return out;
}

std::vector<uint8_t> build_message_file(const std::vector<SourceMessage>& messages) {
  size_t records = size_t(kMessageIndexLength) + 1;
  // A message at position p fills record p + 1 and its second line record p + 2, which takes p + 3
  // records. The file therefore grows only when the second line of the last index position needs a
  // record beyond the usual ones.
  for (const SourceMessage& m : messages)
    if (m.continued) records = std::max(records, size_t(*message_index_position(m.number)) + 3);
  std::vector<uint8_t> file(records * kMessageRecordBytes, 0);
  // 0 means free, which works because the parser counts lines from 1.
  std::vector<int> owner(records, 0);  // source line that filled each record
  // Copies without a length check: the parser's limits keep a text inside its record, and the zero
  // fill ends a shorter one.
  auto place = [&](size_t record, const std::string& text, int line) {
    if (owner[record] != 0)
      fail(line, "its second line needs record " + std::to_string(record) + ", which line " +
                     std::to_string(owner[record]) + " already fills");
    owner[record] = line;
    std::copy(text.begin(), text.end(), file.begin() + std::ptrdiff_t(record * kMessageRecordBytes));
  };
  for (const SourceMessage& m : messages) {
    size_t record = size_t(*message_index_position(m.number)) + 1;
    place(record, m.text, m.line);
    if (!m.continued) continue;
    // The mark goes into the record's last byte, the one the limit of 79 characters leaves free.
    file[record * kMessageRecordBytes + kMessageRecordBytes - 1] = kContinuationMark;
    // Record k belongs to position k - 1, so the following record belongs to position k. With the
    // message at position 4 in record 5, the second line goes to record 6, that of position 5. The
    // index alone decides here, so the record is refused even if the source never gives that other
    // message.
    int next_position = int(record);  // the index position the second line's record belongs to
    if (message_index_position_is_reachable(next_position))
      fail(m.line, "its second line would take the record of message " +
                       std::to_string(message_index()[size_t(next_position)]));
    place(record + 1, m.continuation, m.line);
  }
  return file;
}

std::string list_message_file(const std::vector<uint8_t>& file) {
  auto record_text = [&](size_t record) {
    std::string s;
    size_t start = record * kMessageRecordBytes;
    // Stops at a zero, at the record's end or at the end of the file, so a short file gives
    // shorter or empty texts.
    for (size_t i = 0; i < kMessageRecordBytes && start + i < file.size(); ++i) {
      uint8_t c = file[start + i];
      if (c == 0) break;
      s += char(c);
    }
    return s;
  };
  std::string out;
  for (int position = 0; position < kMessageIndexLength; ++position) {
    if (!message_index_position_is_reachable(position)) continue;
    size_t record = size_t(position) + 1;
    size_t last = record * kMessageRecordBytes + kMessageRecordBytes - 1;
    bool continued = last < file.size() && file[last] == kContinuationMark;
    std::string text = record_text(record);
    // Only a text of 79 characters runs on into the mark; after a shorter one the zero has already
    // stopped the reading.
    if (continued && text.size() == kMessageRecordBytes) text.pop_back();
    // An empty first line is still listed if a second line hangs on it, since the "+" form needs a
    // message above it.
    if (text.empty() && !continued) continue;
    out += std::to_string(message_index()[size_t(position)]) + " " + platform::cp437_to_utf8(text) + "\n";
    if (continued) out += "+ " + platform::cp437_to_utf8(record_text(record + 1)) + "\n";
  }
  return out;
}

}  // namespace marlin::msg
