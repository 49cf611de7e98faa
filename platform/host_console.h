#pragma once
// The host's side of the text console: where the 25 x 80 screen is shown and
// where keys come from. The console keeps the screen in emulated video memory
// and hands it here to be shown; a terminal driver, a headless sink and a
// keyboard script all sit behind these two interfaces.
//
// Keys are 16-bit KeyCodes: scan code in the high byte, character in the low
// byte (function and cursor keys have character 0).
#include <cstdint>
#include <optional>

namespace marlin::platform {

class Display {
 public:
  virtual ~Display() = default;
  // cells: 25 rows x 80 columns of (character byte, attribute byte), row major.
  // Shows them with the hardware cursor at (cursor_row, cursor_col).
  virtual void present(const uint8_t* cells, int cursor_row, int cursor_col) = 0;
  virtual void bell() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The key waiting in the keyboard buffer, left there; nothing when none.
  // Must be cheap: it is called at the end of every statement.
  virtual std::optional<uint16_t> peek() = 0;
  // How often peek may really be asked; the console answers from its last
  // peek in between. 0: peek is cheap enough to ask every time (a script).
  virtual unsigned min_peek_interval_ms() const { return 0; }
  // True when peek and take_break can change their answers only through a
  // read (a script whose keys are typed as the program reads them): a poll
  // that found nothing then stands until the next read. Termination
  // requests are not covered; whoever relies on this asks for them itself.
  virtual bool answers_change_only_by_reads() const { return false; }
  // Removes and returns the next key, waiting for one. A Ctrl-Break that
  // ends the wait returns 0, with take_break then reporting it.
  virtual uint16_t read() = 0;
  // True once after Ctrl-Break was pressed (the flag a break hook would set).
  virtual bool take_break() = 0;
  virtual bool break_pending() const = 0;
};

}  // namespace marlin::platform
