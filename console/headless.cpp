#include "console/headless.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/key_script.h"
#include "console/screen_capture.h"
#include "platform/environment.h"
#include "platform/host_input.h"
#include "platform/signals.h"

namespace marlin {

namespace {

// Standard input as a key script. It is taken at the first key read, not
// before (a file read whole then, a pipe as its keys are used): a run that
// never waits for a key never blocks on an input that stays open. Until
// then no key is waiting.
class StandardInputKeyboard final : public platform::Keyboard {
 public:
  std::optional<uint16_t> peek() override {
    platform::end_run_if_asked();
    return script_ ? script_->peek() : std::nullopt;
  }
  // The script's own read asks again after the wait for standard input,
  // which a termination signal cuts short.
  uint16_t read() override { return load().read(); }
  bool take_break() override { return script_ ? script_->take_break() : false; }
  bool break_pending() const override { return script_ ? script_->break_pending() : false; }
  // Nothing is waiting until the first read loads the script, which then
  // moves on only when a key is read.
  bool answers_change_only_by_reads() const override { return true; }

 private:
  ScriptedKeyboard& load() {
    if (!script_)
      script_ = std::make_unique<ScriptedKeyboard>(
          ScriptedKeyboard::from_input(platform::HostInput::standard_input(), "on standard input"));
    return *script_;
  }
  std::unique_ptr<ScriptedKeyboard> script_;
};

}  // namespace

std::unique_ptr<platform::Keyboard> make_script_keyboard(const HostConsoleSettings& settings) {
  if (settings.keys_file) return std::make_unique<ScriptedKeyboard>(ScriptedKeyboard::from_file(*settings.keys_file));
  if (settings.headless) return std::make_unique<StandardInputKeyboard>();
  return nullptr;
}

HostConsoleDevices::HostConsoleDevices(const HostConsoleSettings& settings) {
  script_ = make_script_keyboard(settings);
  if (!settings.headless) terminal_ = platform::Terminal::open();
  if (script_) {
    keyboard_ = script_.get();
  } else if (terminal_) {
    keyboard_ = terminal_.get();
  } else {
    // Asked for a terminal that is not there: read standard input instead.
    script_ = std::make_unique<StandardInputKeyboard>();
    keyboard_ = script_.get();
  }
  printer_ = platform::HostPrinter::from_environment();
}

void HostConsoleDevices::give_back_terminal(bool keep_screen) {
  if (!terminal_) return;
  terminal_->keep_screen_after_exit(keep_screen);
  terminal_->give_back();
}

HostConsoleSettings host_console_settings_from_environment() {
  HostConsoleSettings s;
  auto headless = platform::environment_variable("MARLIN_HEADLESS");
  s.headless = (headless && *headless == "1") || !platform::standard_output_is_terminal();
  auto keys = platform::environment_variable("MARLIN_KEYS");
  if (keys && !keys->empty()) s.keys_file = *keys;
  auto screen = platform::environment_variable("MARLIN_SCREEN");
  if (screen && !screen->empty()) s.screen_file = *screen;
  auto keep = platform::environment_variable("MARLIN_KEEP_SCREEN");
  s.keep_screen = keep && *keep == "1";
  s.screen_to_standard_output = !s.screen_file && !platform::standard_output_is_terminal();
  return s;
}

std::string HostConsoleDevices::finish_printer() {
  printer_->finish();
  return printer_->problem();
}

std::string finish_console(Console& console, const HostConsoleSettings& settings) {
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
  if (settings.screen_to_standard_output) {
    try {
      std::string text = screen_capture_text(console.memory(), console.state().video_segment);
      while (!text.empty() && text.back() == '\n' && (text.size() == 1 || text[text.size() - 2] == '\n'))
        text.pop_back();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    } catch (...) {
    }
  }
  if (settings.screen_file) {
    try {
      errno = 0;
      if (!write_screen_capture(*settings.screen_file, console.memory(), console.state().video_segment))
        return "screen capture " + *settings.screen_file + ": it cannot be written" +
               (errno ? std::string(": ") + std::strerror(errno) : std::string());
    } catch (...) {
      return "screen capture " + *settings.screen_file + ": it cannot be written";
    }
  }
  return {};
}

}  // namespace marlin
