#pragma once
// A tmux server of our own for end-to-end runs on a real terminal: it gives
// the application a pseudo-terminal, types keys and shows what the pane holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/wait_for_state.h"

namespace marlin::e2e {

// One tmux server of our own, with one 100 x 30 window running a plain shell
// in the scratch directory.
class Tmux {
 public:
  explicit Tmux(const std::filesystem::path& dir) : socket_("marlin-e2e-" + std::to_string(::getpid())) {
    run("new-session -d -s e2e -x 100 -y 30 -c '" + dir.string() +
        "' env -i PATH=/usr/bin:/bin HOME='" + dir.string() +
        "' TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile");
  }
  ~Tmux() { run("kill-server"); }

  // Runs a tmux command; returns its standard output.
  std::string run(const std::string& args) const {
    return run_shell("tmux -L " + socket_ + " -f /dev/null " + args);
  }
  // A command's standard output.
  static std::string run_shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  void keys(const std::string& keys) const { run("send-keys -t e2e " + keys); }
  void type_line(const std::string& text) const {
    run("send-keys -t e2e -l '" + text + "'");
    keys("Enter");
  }
  std::string pane(bool escapes = false) const { return run(std::string("capture-pane -p -t e2e") + (escapes ? " -e" : "")); }
  bool alternate_on() const { return run("display-message -p -t e2e '#{alternate_on}'") == "1\n"; }
  void resize(int columns, int rows) const {
    run("resize-window -t e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // The pane once it shows `text`; empty when it does not come.
  std::string wait_for(const std::string& text) const {
    std::string p;
    if (test_support::wait_until([&] { return (p = pane()).find(text) != std::string::npos; })) return p;
    ADD_FAILURE() << "waited in vain for \"" << text << "\"; the pane shows:\n" << p;
    return {};
  }
  // Whether the application's screen (the alternate screen) comes up.
  bool wait_for_alternate_screen() const {
    return test_support::wait_until([&] { return alternate_on(); });
  }

  // The process the pane's shell runs in the foreground (0 when none).
  int foreground_pid() const {
    std::string shell = run("display-message -p -t e2e '#{pane_pid}'");
    std::string child = run_shell("pgrep -P " + shell.substr(0, shell.find('\n')));
    return std::atoi(child.c_str());
  }
  // The bytes process `pid` has read so far, as /proc counts them.
  static long long bytes_read_by(int pid) {
    std::string io = run_shell("cat /proc/" + std::to_string(pid) + "/io");
    size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
  }

 private:
  std::string socket_;
};

}  // namespace marlin::e2e
