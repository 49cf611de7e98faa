#pragma once
// The console's host setup: headless mode, the scripted keyboard and the
// screen capture, as the environment asks for them.
//
//   MARLIN_HEADLESS=1  nothing is drawn (also when standard output is not a
//                      terminal); the screen lives in video memory only.
//   MARLIN_KEYS=FILE   keys come from the script FILE.
//   MARLIN_SCREEN=FILE the screen is written to FILE at every end of run;
//                      unset, with standard output no terminal, its rows
//                      (trailing blanks and blank rows dropped) go there.
//   MARLIN_KEEP_SCREEN=1 the last screen stays on the terminal's normal
//                      screen after the run.
#include <memory>
#include <optional>
#include <string>

#include "platform/host_console.h"
#include "platform/printer.h"
#include "platform/terminal.h"

namespace marlin {

class Console;

// A Display that shows nothing: the video memory is the whole screen.
class HeadlessDisplay final : public platform::Display {
 public:
  void present(const uint8_t*, int, int) override { ++presents; }
  void bell() override { ++bells; }
  int presents = 0;
  int bells = 0;
};

struct HostConsoleSettings {
  bool headless = false;                   // MARLIN_HEADLESS=1 or stdout no terminal
  std::optional<std::string> keys_file;    // MARLIN_KEYS
  std::optional<std::string> screen_file;  // MARLIN_SCREEN
  bool keep_screen = false;                // MARLIN_KEEP_SCREEN=1
  // Standard output is no terminal and no capture file is named: the last
  // screen's rows go to standard output at the end (SALES | less).
  bool screen_to_standard_output = false;
};

HostConsoleSettings host_console_settings_from_environment();

// The keyboard the settings ask for when it is not the terminal's: the
// MARLIN_KEYS script (read and checked now: a malformed script throws
// RunFailure with a one-line reason, a start-up failure), else, in a headless
// run, standard input read as a key script. Nothing when the terminal's
// keyboard is to be used.
std::unique_ptr<platform::Keyboard> make_script_keyboard(const HostConsoleSettings& settings);

// Everything the console talks to on this host, as the settings ask: the
// terminal (when not headless), else a headless display; the script or
// terminal keyboard; the printer of MARLIN_PRINTER. Opening the terminal
// puts it in raw mode until this object is destroyed.
class HostConsoleDevices {
 public:
  explicit HostConsoleDevices(const HostConsoleSettings& settings);

  platform::Display& display() { return terminal_ ? static_cast<platform::Display&>(*terminal_) : headless_; }
  platform::Keyboard& keyboard() { return *keyboard_; }
  platform::Printer& printer() { return *printer_; }
  platform::Terminal* terminal() { return terminal_.get(); }  // for child programs; null when headless

  // The end of the run: the terminal given back now, with the last screen
  // left on the normal screen when `keep_screen` (a run that ended on a
  // message the user must still be able to read).
  void give_back_terminal(bool keep_screen);
  // The end of printing (see HostPrinter::finish); the first problem the
  // printer met, as one line, or "".
  std::string finish_printer();

 private:
  std::unique_ptr<platform::Terminal> terminal_;
  HeadlessDisplay headless_;
  std::unique_ptr<platform::Keyboard> script_;
  platform::Keyboard* keyboard_ = nullptr;
  std::unique_ptr<platform::HostPrinter> printer_;
};

// The end-of-run duty of every way out (normal end, fatal error, failure):
// shows the screen a last time and writes the capture when one is asked for.
// Never throws. Returns why the capture could not be written, or "".
std::string finish_console(Console& console, const HostConsoleSettings& settings);

}  // namespace marlin
