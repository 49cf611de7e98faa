#pragma once
// The console on a real terminal: the screen drawn in the terminal's
// alternate screen, keys read in raw mode and decoded to PC KeyCodes.
//
// Invariants:
//  - From construction to destruction the terminal is in raw mode and shows
//    the alternate screen; every way out gives it back as it was (the
//    destructor, exit(), the termination and crash signals: platform/signals.h).
//  - Only cells that changed since the last frame are sent; each present()
//    and bell() is one write.
//  - A terminal of 24 rows shows 24 of the 25 rows, the cursor's row always
//    among them; one smaller than 80 x 24 shows a notice instead of the
//    screen, and throws away the keys typed while it shows; the screen comes
//    back whole when the terminal grows again.
//  - Ctrl-C is the PC's Ctrl-Break: it empties the keys typed ahead and sets
//    the break flag, which reads as Esc.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/host_console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_renderer.h"

namespace marlin::platform {

// The terminal went away (end of input, hang-up) while a key was awaited.
struct TerminalClosed : std::runtime_error {
  TerminalClosed() : std::runtime_error("the terminal was closed") {}
};

class Terminal final : public Display, public Keyboard {
 public:
  // The terminal on standard input and output, or nothing when standard
  // output is not a terminal.
  static std::unique_ptr<Terminal> open();

  // Keys from in_fd, the screen to out_fd; raw mode is set on in_fd when it
  // is a terminal, else on out_fd.
  Terminal(int in_fd, int out_fd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // --- Display -------------------------------------------------------------
  void present(const uint8_t* cells, int cursor_row, int cursor_col) override;
  void bell() override;

  // --- Keyboard ------------------------------------------------------------
  std::optional<uint16_t> peek() override;
  unsigned min_peek_interval_ms() const override { return kPeekIntervalMs; }
  uint16_t read() override;
  bool take_break() override;
  bool break_pending() const override { return break_pending_; }

  // Hands the terminal to a child program in its usual mode, and takes it
  // back afterwards (the screen is drawn again whole).
  void suspend();
  void resume();

  // After the terminal is given back, the last screen is written on the
  // normal screen as plain text, so that a fatal error's message stays in
  // sight once the alternate screen is gone. Off by default: a normal end
  // leaves the shell's screen exactly as it was.
  void keep_screen_after_exit(bool on = true) { keep_screen_ = on; }

  // Gives the terminal back now, as the destructor would (the last screen
  // written after it when kept), so that what is written to the standard
  // error next stays in sight. Afterwards nothing is drawn, and a key read
  // throws TerminalClosed.
  void give_back();

  uint64_t bytes_written() const { return bytes_written_; }

  static constexpr unsigned kPeekIntervalMs = 10;
  // How long the bytes of one escape sequence may straddle reads before a
  // lone Esc is taken as the Esc key (ESCDELAY in milliseconds overrides).
  static constexpr int kDefaultEscDelayMs = 100;

 private:
  void write_out(const std::string& bytes);
  void redraw_if_asked();
  void draw();
  bool fill(int timeout_ms);
  void drain();
  void decode(bool more_may_follow);
  int ms_until_escape_timeout() const;
  std::string last_screen_text() const;

  int in_fd_;
  int out_fd_;
  bool armed_ = false;  // the restore record holds this terminal
  bool raw_ = false;    // in raw mode now
  bool suspended_ = false;
  bool closed_ = false;
  bool keep_screen_ = false;
  bool given_back_ = false;
  int esc_delay_ms_ = kDefaultEscDelayMs;
  KeyDecoderOptions decoder_options_;
  ScreenRenderer renderer_;

  // The last frame the console presented, drawn again after a resize.
  std::string frame_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  int rows_ = 0;
  int columns_ = 0;
  bool too_small_shown_ = false;
  int view_top_ = 0;  // the first screen row in a 24-row view

  std::string input_;            // bytes read but not yet decoded
  uint64_t input_since_ms_ = 0;  // when the undecoded bytes began to wait
  std::deque<uint16_t> keys_;
  bool break_pending_ = false;
  uint64_t bytes_written_ = 0;
};

}  // namespace marlin::platform
