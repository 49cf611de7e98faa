#pragma once
// What the engine tells the rest of the run: pending ErrorCodes with their
// message parameters, the fixed warnings and notices, the few texts written
// directly, and the end-of-command work that belongs to other folders. The
// runtime connects it to the control flow and the messages
// (CoreEngineReporter); tests record what they are told.
#include <cstdint>
#include <string_view>

namespace marlin {

class ControlFlow;
class Messages;
class ConsolePort;

class EngineReporter {
 public:
  virtual ~EngineReporter() = default;
  virtual void set_pending_error(int16_t code) = 0;
  // Parameter k + 1 (k = 0..7); k = 0 first empties the others.
  virtual void set_message_parameter(std::string_view text, int k) = 0;
  virtual void warn_no_rows_satisfy() = 0;  // sets ErrorCode 2059
  virtual void notice_end_of_data() = 0;    // sets ErrorCode 406
  virtual void notice_database_exists() = 0;
  virtual void warn_read_only() = 0;
  // A text on the console, as it stands (" LSEEK FAILED ").
  virtual void show_text(std::string_view text) = 0;
  // The statement's temporaries (end of a command).
  virtual void release_statement_temporaries() {}
  // "-WARNING- Column <name> will be truncated".
  virtual void warn_column_truncated(std::string_view) {}
};

class CoreEngineReporter final : public EngineReporter {
 public:
  CoreEngineReporter(ControlFlow& control, Messages& messages, ConsolePort& console)
      : control_(control), messages_(messages), console_(console) {}
  void set_pending_error(int16_t code) override;
  void set_message_parameter(std::string_view text, int k) override;
  void warn_no_rows_satisfy() override;
  void notice_end_of_data() override;
  void notice_database_exists() override;
  void warn_read_only() override;
  void show_text(std::string_view text) override;
  void release_statement_temporaries() override;
  void warn_column_truncated(std::string_view column) override;

 private:
  ControlFlow& control_;
  Messages& messages_;
  ConsolePort& console_;
};

// For programs without a console (benchmarks, fuzz targets): keeps the last
// pending ErrorCode and drops everything else.
class SilentEngineReporter final : public EngineReporter {
 public:
  void set_pending_error(int16_t code) override { last_error_ = code; }
  void set_message_parameter(std::string_view, int) override {}
  void warn_no_rows_satisfy() override { last_error_ = 2059; }
  void notice_end_of_data() override { last_error_ = 406; }
  void notice_database_exists() override {}
  void warn_read_only() override {}
  void show_text(std::string_view) override {}
  int16_t last_error() const { return last_error_; }

 private:
  int16_t last_error_ = 0;
};

// ErrorCodes the engine sets.
namespace dberr {
inline constexpr int16_t kNoFunction = 0;
inline constexpr int16_t kInvalidDatabase = 7;
inline constexpr int16_t kCannotCreate = 31;
inline constexpr int16_t kBadDatabaseName = 32;
inline constexpr int16_t kViewNotBuilt = 43;
inline constexpr int16_t kNoDatabase = 93;
inline constexpr int16_t kColumnNotFound = 94;
inline constexpr int16_t kFreeCursor = 493;
inline constexpr int16_t kCloseFailed = 2050;
inline constexpr int16_t kNullTableReference = 2037;
inline constexpr int16_t kTableNotFound = 2038;
inline constexpr int16_t kNullColumnReference = 2056;
}  // namespace dberr

// Fatal errors the engine raises.
namespace dbfatal {
inline constexpr int kTempPrefixTooLong = 50;
inline constexpr int kReadFailed = 52;
inline constexpr int kBadRecordLength = 55;
inline constexpr int kWriteFailed = 56;
inline constexpr int kMemoryExhausted = 58;
inline constexpr int kNoReadBuffer = 61;
}  // namespace dbfatal

}  // namespace marlin
