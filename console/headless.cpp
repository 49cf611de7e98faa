#include "console/headless.h"

#include "console/console.h"
#include "console/screen_capture.h"
#include "platform/environment.h"

namespace marlin {

HostConsoleSettings host_console_settings_from_environment() {
  HostConsoleSettings s;
  auto headless = platform::environment_variable("MARLIN_HEADLESS");
  s.headless = (headless && *headless == "1") || !platform::standard_output_is_terminal();
  auto keys = platform::environment_variable("MARLIN_KEYS");
  if (keys && !keys->empty()) s.keys_file = *keys;
  auto screen = platform::environment_variable("MARLIN_SCREEN");
  if (screen && !screen->empty()) s.screen_file = *screen;
  return s;
}

void finish_console(Console& console, const HostConsoleSettings& settings) {
  try {
    console.present();
  } catch (...) {
    // The end of the run goes on: the capture below matters more than one
    // last frame on a terminal that failed.
  }
  try {
    console.flush_printer();
  } catch (...) {
  }
  if (settings.screen_file) {
    try {
      write_screen_capture(*settings.screen_file, console.memory(), console.state().video_segment);
    } catch (...) {
    }
  }
}

}  // namespace marlin
