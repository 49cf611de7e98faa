#pragma once
// What the runtime core needs of the console: writing message text, the
// screen-only bracket, the bell and the keyboard for its prompts. The console
// implements this, so core does not depend on the console folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/signals.h"

namespace marlin {

class ConsolePort {
 public:
  virtual ~ConsolePort() = default;

  // Bytes at the logical cursor, to every output target whose switch is on.
  virtual void put_text(const uint8_t* text, size_t n) = 0;
  void put_string(std::string_view s) { put_text(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Ends the line on every output target whose switch is on.
  virtual void new_line() = 0;

  // The screen-only bracket: output between the two goes to the screen alone.
  virtual void screen_only_begin() = 0;
  virtual void screen_only_end() = 0;
  // Switches output to the screen only for good (a fatal error does this).
  virtual void route_to_screen_only() = 0;

  virtual void sound_bell() = 0;  // whatever the bell setting
  virtual bool key_waiting() = 0;  // cheap; a pending Ctrl-Break counts as Esc
  // key_waiting as the end of every statement asks it: answered here while
  // the console has marked the keyboard quiet (see keys_quiet_), with the
  // termination request still honoured at every poll.
  bool poll_key_waiting() {
    if (poll_is_quiet()) {
      platform::end_run_if_asked();
      return false;
    }
    return key_waiting();
  }
  // poll_key_waiting answers false without asking the console, once the
  // termination request is looked at.
  bool poll_is_quiet() const { return keys_quiet_ && !screen_dirty_; }
  virtual uint16_t read_key() = 0;  // waits; Ctrl-Break reads as Esc (0x011B)

  virtual int cursor_row() const = 0;
  virtual int cursor_column() const = 0;
  virtual void set_cursor(int row, int column) = 0;  // logical and hardware cursor
  virtual void place_hardware_cursor() = 0;  // hardware cursor to the logical one

 protected:
  // Set by a console that knows that key_waiting would answer false, and do
  // nothing else, until it clears the mark: no key and no Ctrl-Break waiting,
  // a keyboard whose answers change only when a key is read, and nothing
  // drawn that the poll would have to show.
  bool keys_quiet_ = false;
  // Output the screen has not shown yet: the console's key poll shows it.
  bool screen_dirty_ = false;
};

// The screen-only bracket as a scope: closed on every way out, an abort or a
// fatal error included, so that the output switches are never left wrong.
class ScreenOnlyScope {
 public:
  explicit ScreenOnlyScope(ConsolePort& console) : console_(console) { console_.screen_only_begin(); }
  ~ScreenOnlyScope() { console_.screen_only_end(); }
  ScreenOnlyScope(const ScreenOnlyScope&) = delete;
  ScreenOnlyScope& operator=(const ScreenOnlyScope&) = delete;

 private:
  ConsolePort& console_;
};

// A console that shows nothing and answers every key wait with one key (Esc
// unless told otherwise): for runs of the core without a screen, such as
// fuzz targets, benchmarks and tests that do not look at the output.
class NullConsolePort final : public ConsolePort {
 public:
  explicit NullConsolePort(uint16_t key = 0x011B) : key_(key) {}
  void put_text(const uint8_t*, size_t) override {}
  void new_line() override {}
  void screen_only_begin() override {}
  void screen_only_end() override {}
  void route_to_screen_only() override {}
  void sound_bell() override {}
  bool key_waiting() override { return false; }
  uint16_t read_key() override { return key_; }
  int cursor_row() const override { return 0; }
  int cursor_column() const override { return 0; }
  void set_cursor(int, int) override {}
  void place_hardware_cursor() override {}

 private:
  uint16_t key_;
};

}  // namespace marlin
