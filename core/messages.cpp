/*
 * Turns message numbers into text and writes them, with the fixed warnings, to the console. A
 * number is looked up in the message index, its record is read from the attached file, and the
 * parameters set beforehand are inserted. Warnings and the end-of-statement report share the
 * suppress-once flag, which keeps one error from being written twice.
 */
#include "core/messages.h"

#include <algorithm>

#include "core/message_index.h"
#include "platform/dos_file.h"

namespace marlin {

// --- message files -----------------------------------------------------------

DosMessageFile::~DosMessageFile() { files_.close(handle_); }

size_t DosMessageFile::read_record(uint32_t k, MessageRecord& out) {
  out.fill(0);
  // Multiplied in 64 bits so that a large k cannot wrap. The seek takes a signed 32-bit offset,
  // which makes 26843545 the last record it can reach.
  uint64_t position = uint64_t(k) * kMessageRecordBytes;
  if (position > 0x7FFFFFFF) return 0;
  auto seek = files_.seek(handle_, int32_t(position), platform::SeekOrigin::kStart);
  if (!seek) return 0;
  auto read = files_.read(handle_, std::span<uint8_t>(out));
  return read ? read.value : 0;
}

size_t MemoryMessageFile::read_record(uint32_t k, MessageRecord& out) {
  out.fill(0);
  uint64_t position = uint64_t(k) * kMessageRecordBytes;
  if (position >= bytes_.size()) return 0;
  // The last record may be short: in a 200-byte file record 2 starts at 160 and yields 40 bytes,
  // the rest staying zero.
  size_t n = std::min<uint64_t>(kMessageRecordBytes, bytes_.size() - position);
  std::copy_n(bytes_.begin() + std::ptrdiff_t(position), n, out.begin());
  return n;
}

// --- messages ------------------------------------------------------------------

Messages::Messages(ConsolePort& console, const RunSwitches& switches, const Settings& settings)
    : console_(console), switches_(switches), settings_(settings) {}

Messages::~Messages() = default;

// Parameters are packed in the order of the calls, not by slot number. Setting k = 0 discards the
// others' text but leaves their slots pointing into the buffer, so it has to come first.
void Messages::set_message_parameter(std::span<const uint8_t> text, int k) {
  if (k < 0 || k >= kMessageParameters) return;
  if (k == 0) {
    parameter_buffer_.fill(0);
    parameter_used_ = 0;
  }
  // Each parameter is followed by its terminator inside the buffer, so the
  // room for characters is what is left less one.
  size_t left = kMessageRecordBytes - std::min(parameter_used_, kMessageRecordBytes);
  // After "AB" three bytes are taken and 77 are left, so the next parameter may have up to 76
  // characters. A full buffer gives length 0.
  size_t n = left == 0 ? 0 : std::min(text.size(), left - 1);
  Slot& slot = slots_[size_t(k)];
  // Held at 79 when the buffer is full, so the slot still points inside it.
  slot.position = uint8_t(std::min(parameter_used_, kMessageRecordBytes - 1));
  slot.length = uint8_t(n);
  std::copy_n(text.begin(), n, parameter_buffer_.begin() + slot.position);
  if (left > 0) {
    parameter_buffer_[slot.position + n] = 0;
    parameter_used_ += n + 1;
  }
}

std::string Messages::message_parameter(int p) const {
  if (p < 1 || p > kMessageParameters) return {};
  const Slot& slot = slots_[size_t(p - 1)];
  size_t end = std::min<size_t>(size_t(slot.position) + slot.length, kMessageRecordBytes);
  return std::string(parameter_buffer_.begin() + slot.position, parameter_buffer_.begin() + std::ptrdiff_t(end));
}

ExpandedMessage Messages::expand(int number) {
  ExpandedMessage m;
  // The range is checked before the cast to 16 bits; otherwise 65531 would be looked up as -5.
  if (!file_ || number < INT16_MIN || number > INT16_MAX) return m;
  auto position = message_index_position(int16_t(number));
  if (!position) return m;

  MessageRecord record;
  // The byte count is not needed: read_record zeroes the record first, so a failed read expands to
  // an empty text.
  file_->read_record(uint32_t(*position) + 1, record);
  for (size_t i = 0; i < kMessageRecordBytes && record[i] != 0 && m.text.size() < kMessageTextLimit; ++i) {
    uint8_t c = record[i];
    if (c == '$') {
      // "$1".."$8" insert a parameter when all of it still fits; a "$"
      // followed by anything else (or a parameter that does not fit) ends
      // the text at the "$".
      uint8_t d = i + 1 < kMessageRecordBytes ? record[i + 1] : 0;
      if (d < '1' || d > '8') break;
      std::string parameter = message_parameter(d - '0');
      // With 75 characters written, a parameter of 5 would make 80, so the text ends before it;
      // one of 4 still fits.
      if (m.text.size() + parameter.size() > kMessageTextLimit) break;
      m.text += parameter;
      ++i;
      continue;
    }
    m.text += char(c);
  }
  // When a parameter is shorter than its two-character "$n", the loop can get as far as byte 79
  // and copy the continuation mark, which is not part of the text.
  if (!m.text.empty() && m.text.back() == char(kContinuationMark)) m.text.pop_back();

  // Tests the raw record, not the expanded text, so the continuation is found even when a NUL or a
  // "$" ended the text early.
  if (record[kMessageRecordBytes - 1] == kContinuationMark) {
    m.continued = true;
    MessageRecord next;
    file_->read_record(uint32_t(*position) + 2, next);
    auto end = std::find(next.begin(), next.end(), uint8_t(0));
    m.continuation.assign(next.begin(), end);
  }
  return m;
}

void Messages::write_message(int number, bool fatal) {
  if (settings_.bell) console_.sound_bell();
  if (!file_) {
    // The number stands in for the text, whatever the message switches say.
    shown_by_number_ = true;
    put(fatal ? "FATAL ERROR : " : "Error : ");
    put("(" + std::to_string(number) + ")");
    console_.new_line();
    return;
  }
  ExpandedMessage m = expand(number);
  // The switch silences only the text; the bell before it and the line end after it do not depend
  // on it.
  if (switches_.error_messages) put(m.text);
  if (m.continued && switches_.error_messages) {
    console_.new_line();
    put(m.continuation);
  }
  console_.new_line();
}

void Messages::report_pending_error(int16_t code) {
  // The flag holds back a single report and is set again here, so the next error is written
  // normally.
  if (!suppress_once_) {
    suppress_once_ = true;
    return;
  }
  write_message(code, false);
}

// --- warnings and notices ------------------------------------------------------

void Messages::warning(std::string_view text, int16_t code, Switch which, bool bell) {
  // Code 0 marks a text without an ErrorCode. One that is already pending is kept, and the flag is
  // then left alone so that the earlier error still gets its report.
  if (code != 0 && control_ && control_->pending_error() == 0) {
    // With error messages off no report is due to use up the cleared flag, and it would swallow a
    // later, unrelated one.
    if (switches_.error_messages) suppress_once_ = false;
    control_->set_pending_error(code);
  }
  if (bell && switches_.error_messages && settings_.bell) console_.sound_bell();
  bool on = which == Switch::kError ? switches_.error_messages : switches_.notice_messages;
  if (!on) return;
  put(text);
  console_.new_line();
}

void Messages::warn_no_row_in_table() { warning(kTextNoRowInTable, kErrorNoRowInTable, Switch::kError, true); }
void Messages::warn_no_rows_satisfy() { warning(kTextNoRowsSatisfy, kErrorNoRowsSatisfy, Switch::kError, true); }
void Messages::notice_end_of_data() { warning(kTextEndOfData, kErrorEndOfData, Switch::kNotice, false); }
void Messages::notice_database_exists() { warning(kTextDatabaseExists, 0, Switch::kNotice, false); }
void Messages::warn_read_only() { warning(kTextReadOnly, 0, Switch::kError, false); }
void Messages::warn_too_many_in_values() { warning(kTextTooManyInValues, 0, Switch::kError, false); }

void Messages::warn_column_truncated(std::span<const uint8_t> column_name) {
  std::string name;
  for (size_t i = 0; i < column_name.size() && i < 8; ++i) {
    // Stops at the padding, so "QTY" followed by blanks is shown as "QTY" with no gap before the
    // next word.
    if (column_name[i] == ' ' || column_name[i] == 0) break;
    name += char(column_name[i]);
  }
  warning("-WARNING- Column " + name + " will be truncated", 0, Switch::kError, false);
}

}  // namespace marlin
