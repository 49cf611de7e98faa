#pragma once
// The console's host setup: headless mode, the scripted keyboard and the
// screen capture, as the environment asks for them.
//
//   MARLIN_HEADLESS=1  nothing is drawn (also when standard output is not a
//                      terminal); the screen lives in video memory only.
//   MARLIN_KEYS=FILE   keys come from the script FILE.
//   MARLIN_SCREEN=FILE the screen is written to FILE at every end of run.
#include <memory>
#include <optional>
#include <string>

#include "platform/host_console.h"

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
};

HostConsoleSettings host_console_settings_from_environment();

// The keyboard the settings ask for when it is not the terminal's: the
// MARLIN_KEYS script (read and checked now: a malformed script throws
// RunFailure with a one-line reason, a start-up failure), else, in a headless
// run whose standard input is not a terminal, standard input read as a key
// script. Nothing when the terminal's keyboard is to be used.
std::unique_ptr<platform::Keyboard> make_script_keyboard(const HostConsoleSettings& settings);

// The end-of-run duty of every way out (normal end, fatal error, failure):
// shows the screen a last time and writes the capture when one is asked for.
// Never throws.
void finish_console(Console& console, const HostConsoleSettings& settings);

}  // namespace marlin
