/*
 * Spawns a program, waits for it and folds its end into one status number. Signals are arranged on
 * both sides: the parent ignores the keyboard ones around spawn and wait, while the spawn
 * attributes undo that in the child. The command interpreter call takes the same path, at most
 * twice.
 */
#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace marlin::platform {

namespace {

// Ignores the keyboard signals for as long as it lives, as a shell does
// while its foreground child runs.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_int_);
    ::sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~KeyboardSignalsIgnored() {
    ::sigaction(SIGINT, &saved_int_, nullptr);
    ::sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

}  // namespace

ChildOutcome run_child_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  // These point into the strings of `args`, which must not change until the spawn is done.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return {};
  // Ignored signals and the signal mask pass through exec, so without this reset the child would
  // inherit the parent's deafness to Ctrl-C.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  ChildOutcome outcome;
  {
    // Set before the spawn, so that no Ctrl-C can hit this process between the child's start and
    // the wait.
    KeyboardSignalsIgnored quiet;
    pid_t pid = -1;
    const bool search = program.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    if (rc == 0) {
      int status = 0;
      pid_t r;
      do {
        r = ::waitpid(pid, &status, 0);
      } while (r < 0 && errno == EINTR);
      // A program that cannot be executed is reported by the spawn itself
      // (rc != 0); from here on the child ran, whatever its status.
      outcome.started = r == pid;
      // Exit code 3 gives 3; death by SIGINT (2) gives 130.
      if (outcome.started)
        outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status)
                                                : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    }
  }
  posix_spawnattr_destroy(&attr);
  return outcome;
}

ChildOutcome run_command_interpreter(const std::optional<std::string>& comspec, const std::string& command_line) {
  if (comspec && !comspec->empty()) {
    // Only a failed start falls through to the host shell: an interpreter that ran and returned an
    // error keeps its status, or the line would run twice.
    ChildOutcome named = run_child_program(*comspec, {"/c", command_line});
    if (named.started) return named;
  }
  return run_child_program(kHostShell, {"-c", command_line});
}

}  // namespace marlin::platform
