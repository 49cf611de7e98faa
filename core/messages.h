#pragma once
// Numbered messages and the fixed warnings and notices.
//
// A message file is a sequence of 80-byte records. Record 0 is never read;
// record k is the text of the message whose number stands at position k - 1
// of the message index. A record's text runs to its first NUL byte (or all
// 80 bytes); "$1" to "$8" stand for the message parameters; a "\" in byte 79
// means the message goes on in the next record, which is written as it stands
// (no parameters) on a line of its own. Only one continuation record is read.
//
// Without a message file every numbered message is written as its number:
// "Error : (-5)" or, for a fatal message, "FATAL ERROR : (30008)".
//
// The message parameters are eight slots that point into one 80-byte buffer
// (position and length); setting parameter 1 first empties the buffer, so a
// slot that was set before and not again reads whatever now stands there.
//
// The suppress-once flag (on at start): a service that has just written its
// own warning turns it off, so that the ErrorCode it sets is not reported a
// second time; the next report turns it on again without writing anything.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/console_port.h"
#include "core/control_flow.h"
#include "core/run_switches.h"
#include "values/settings.h"

namespace marlin {

namespace platform { class DosFiles; }

inline constexpr size_t kMessageRecordBytes = 80;
// Characters an expanded message text may have.
inline constexpr size_t kMessageTextLimit = 79;
inline constexpr int kMessageParameters = 8;
// Byte 79 of a record holds this when the message continues.
inline constexpr uint8_t kContinuationMark = '\\';

using MessageRecord = std::array<uint8_t, kMessageRecordBytes>;

// Where records come from: the open companion file, or bytes in memory.
class MessageFile {
 public:
  virtual ~MessageFile() = default;
  // Reads record k into `out` (the rest of `out` is zeroed). Returns the
  // number of bytes read: fewer than 80 at the end of the file, 0 beyond it
  // or when the read fails.
  virtual size_t read_record(uint32_t k, MessageRecord& out) = 0;
};

// The message file as an open DOS handle; closes the handle when destroyed.
class DosMessageFile final : public MessageFile {
 public:
  DosMessageFile(platform::DosFiles& files, int handle) : files_(files), handle_(handle) {}
  ~DosMessageFile() override;
  DosMessageFile(const DosMessageFile&) = delete;
  DosMessageFile& operator=(const DosMessageFile&) = delete;
  size_t read_record(uint32_t k, MessageRecord& out) override;

 private:
  platform::DosFiles& files_;
  int handle_;
};

// A message file held in memory (tests, the fuzz target, marlin-msg).
class MemoryMessageFile final : public MessageFile {
 public:
  explicit MemoryMessageFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t read_record(uint32_t k, MessageRecord& out) override;

 private:
  std::vector<uint8_t> bytes_;
};

// The text of record `record` and, when its byte 79 is the continuation mark,
// of the record after it, as write_message would produce them with the given
// parameters. Exposed for marlin-msg and the tests.
struct ExpandedMessage {
  std::string text;          // expanded, at most 79 characters
  bool continued = false;    // byte 79 was the continuation mark
  std::string continuation;  // the next record, as it stands (up to its NUL)
};

class Messages final : public ErrorReporter {
 public:
  // The switches are read at each call (the settings command changes them);
  // the bell setting is Settings::bell.
  Messages(ConsolePort& console, const RunSwitches& switches, const Settings& settings);
  ~Messages() override;
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // The control flow whose pending ErrorCode the warnings set. The Runtime
  // attaches it once both exist; until then the warnings set no ErrorCode.
  void attach(ControlFlow& control) { control_ = &control; }

  // The open message file, or none (numbers are then shown as numbers).
  void set_file(std::unique_ptr<MessageFile> file) { file_ = std::move(file); }
  bool has_file() const { return file_ != nullptr; }
  // True once a message was shown by its number for want of the file.
  bool shown_by_number() const { return shown_by_number_; }

  // --- parameters ----------------------------------------------------------

  // Parameter k + 1 (k = 0..7) gets a copy of the text, cut to the room left
  // in the shared buffer; k = 0 first empties the buffer. Other k: ignored.
  void set_message_parameter(std::span<const uint8_t> text, int k);
  void set_message_parameter(std::string_view text, int k) {
    set_message_parameter(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), k);
  }
  // The current text of parameter p (1..8); empty for any other p.
  std::string message_parameter(int p) const;

  // --- numbered messages ---------------------------------------------------

  // Writes one numbered message and ends the line on every output target.
  void write_message(int number, bool fatal);
  // The end-of-statement report (the caller has checked the error-message
  // switch): honours the suppress-once flag, then write_message(code, false).
  void report_pending_error(int16_t code) override;
  void write_fatal_message(int number) override { write_message(number, true); }

  // The expansion of the message `number` with the current parameters; an
  // empty text when there is no file or the number is not in the index.
  ExpandedMessage expand(int number);

  bool suppress_once() const { return suppress_once_; }
  // The next report is written whatever a warning did just before (the
  // report of an abort that ends the run must not be swallowed).
  void reset_suppress_once() { suppress_once_ = true; }

  // --- warnings and notices written directly -------------------------------
  // Each writes its text and ends the line when its switch is on. Those that
  // set an ErrorCode do so only when none is pending, and then (when the
  // error-message switch is on) clear the suppress-once flag first.

  void warn_no_row_in_table();       // ErrorCode 428, bell
  void warn_no_rows_satisfy();       // ErrorCode 2059, bell
  void notice_end_of_data();         // ErrorCode 406, notice switch
  void notice_database_exists();     // notice switch
  // The column name up to 8 characters, ending at its first blank.
  void warn_column_truncated(std::span<const uint8_t> column_name);
  void warn_column_truncated(std::string_view column_name) {
    warn_column_truncated(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(column_name.data()), column_name.size()));
  }
  void warn_read_only();
  void warn_too_many_in_values();

 private:
  enum class Switch { kError, kNotice };
  void warning(std::string_view text, int16_t code, Switch which, bool bell);
  void put(std::string_view s) { console_.put_string(s); }

  ConsolePort& console_;
  const RunSwitches& switches_;
  const Settings& settings_;
  ControlFlow* control_ = nullptr;
  std::unique_ptr<MessageFile> file_;
  bool shown_by_number_ = false;

  std::array<uint8_t, kMessageRecordBytes> parameter_buffer_{};
  size_t parameter_used_ = 0;  // bytes of the buffer taken, terminators included
  struct Slot {
    uint8_t position = 0;
    uint8_t length = 0;
  };
  std::array<Slot, kMessageParameters> slots_{};
  bool suppress_once_ = true;
};

// Texts the services write directly.
inline constexpr std::string_view kTextNoRowInTable = "-WARNING- No row exists in this table";
inline constexpr std::string_view kTextNoRowsSatisfy = "-WARNING- No rows satisfy the WHERE clause";
inline constexpr std::string_view kTextEndOfData = "End-of-data encountered";
inline constexpr std::string_view kTextDatabaseExists = " Database exists";
inline constexpr std::string_view kTextReadOnly = "-WARNING- The database is opened read-only";
inline constexpr std::string_view kTextTooManyInValues = "-WARNING- Too many data for IN operator";

inline constexpr int16_t kErrorNoRowInTable = 428;
inline constexpr int16_t kErrorNoRowsSatisfy = 2059;
inline constexpr int16_t kErrorEndOfData = 406;

}  // namespace marlin
