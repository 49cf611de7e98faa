/*
 * Builds a separate console and scratch directory for each test and removes both afterwards. The
 * devices are fixture members handed to the Console, so a test can queue keys, advance the clock
 * or read printer bytes from outside while the console uses them. Choosing another keyboard
 * replaces the whole console, so a reference taken earlier from con() or its state must be fetched
 * again.
 */
#pragma once
// A console over emulated memory with a headless display, a scripted or fake
// keyboard, a memory printer and a scratch drive D: for the output file.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless.h"
#include "console/key_script.h"

namespace marlin::testing {

// A keyboard whose waiting keys the test sets; counts how often it is asked.
class FakeKeyboard final : public platform::Keyboard {
 public:
  // Polls are counted even when no key waits, and the key stays queued until read() takes it.
  std::optional<uint16_t> peek() override {
    ++peeks;
    if (keys.empty()) return std::nullopt;
    return keys.front();
  }
  unsigned min_peek_interval_ms() const override { return interval_ms; }
  uint16_t read() override {
    // An empty queue gives a fixed code at once instead of waiting, so a test cannot block here.
    if (keys.empty()) return 0x011B;
    uint16_t k = keys.front();
    keys.erase(keys.begin());
    return k;
  }
  bool take_break() override { bool b = brk; brk = false; return b; }
  bool break_pending() const override { return brk; }

  std::vector<uint16_t> keys;
  bool brk = false;
  unsigned interval_ms = 0;
  int peeks = 0;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string. On
    // failure root_ stays empty and the assertion below ends the setup.
    std::string tmpl = (std::filesystem::temp_directory_path() / "marlin-con-XXXXXX").string();
    root_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    ASSERT_FALSE(root_.empty());
    platform::DriveMap drives;
    drives.map('D', root_);
    paths_ = std::make_unique<platform::DosPaths>(drives, root_);
    files_ = std::make_unique<platform::DosFiles>(*paths_);
    use_keys("");
  }
  void TearDown() override {
    console_.reset();
    std::filesystem::remove_all(root_);
  }

  // A fresh console reading keys from this script.
  void use_keys(std::string_view script) {
    script_ = std::make_unique<ScriptedKeyboard>(parse_key_script(script));
    make_console(*script_);
  }
  void use_fake_keyboard() { make_console(fake_); }
  void make_console(platform::Keyboard& kb) {
    console_ = std::make_unique<Console>(ConsoleDevices{memory_, display_, kb, printer_, *files_, clock_});
  }

  Console& con() { return *console_; }
  // Trailing blanks are dropped: a blank row reads as "", and a prompt "Key: " reads as "Key:".
  std::string row_text(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(con().cell_character(row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string host_file(const std::string& name) {
    // Binary mode keeps "\r\n" and byte 26 as written. A file that cannot be opened reads as "".
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are destroyed in reverse order, so console_, declared last, goes before the devices it
  // was built on.
  std::string root_;
  AddressSpace memory_;
  HeadlessDisplay display_;
  platform::MemoryPrinter printer_;
  platform::ManualClock clock_;
  FakeKeyboard fake_;
  std::unique_ptr<platform::DosPaths> paths_;
  std::unique_ptr<platform::DosFiles> files_;
  std::unique_ptr<ScriptedKeyboard> script_;
  std::unique_ptr<Console> console_;
};

}  // namespace marlin::testing
