#pragma once
// What the runtime core needs of the console: writing message text, the
// screen-only bracket, the bell and the keyboard for its prompts. The console
// implements this, so core does not depend on the console folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
  virtual uint16_t read_key() = 0;  // waits; Ctrl-Break reads as Esc (0x011B)

  virtual int cursor_row() const = 0;
  virtual int cursor_column() const = 0;
  virtual void set_cursor(int row, int column) = 0;  // logical and hardware cursor
  virtual void place_hardware_cursor() = 0;  // hardware cursor to the logical one
};

}  // namespace marlin
