#pragma once
// A program run in a pseudo-terminal of its own, as a terminal emulator runs
// its shell: the child leads a new session whose controlling terminal is the
// pseudo-terminal's slave side; the caller keeps the master side and reads
// the program's output from it and writes its keys to it.
//
// The child ends as it would at a terminal: a hang-up (SIGHUP to its process
// group, and the master closed by its owner) and, for one that does not go,
// a kill. Nothing here waits: `try_reap` collects the exit status once the
// child has ended, and the destructor kills and collects a child still there,
// so no child is ever left a zombie.
#include <optional>
#include <string>
#include <vector>

namespace marlin::platform {

struct PtyProgram {
  std::string program;                 // a path; run as given (no PATH search)
  std::vector<std::string> arguments;  // argv[0] first
  std::vector<std::string> environment;  // "NAME=value" entries, the whole environment
  std::string directory;               // the child's working directory
  int columns = 80;
  int rows = 25;
};

class PtyProcess {
 public:
  // Starts the program; on failure returns nothing and says why in `error`
  // (a program that cannot be executed is reported here, not as an exit).
  static std::optional<PtyProcess> start(const PtyProgram& launch, std::string& error);

  PtyProcess(PtyProcess&& other) noexcept;
  PtyProcess& operator=(PtyProcess&&) = delete;
  PtyProcess(const PtyProcess&) = delete;
  ~PtyProcess();

  // The master side, non-blocking and close-on-exec. `release_master` hands
  // it over: the new owner closes it (which is itself a hang-up).
  int master() const { return master_; }
  int release_master();

  int pid() const { return pid_; }

  // SIGHUP to the child's process group, then SIGCONT so that a stopped
  // child sees it.
  void hang_up();
  // SIGKILL to the child's process group.
  void kill();

  // The exit status once the child has ended (128 + n after signal n);
  // nothing while it runs. Collected once, then remembered.
  std::optional<int> try_reap();
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  PtyProcess(int master, int pid) : master_(master), pid_(pid) {}

  int master_ = -1;
  int pid_ = -1;
  std::optional<int> exit_status_;
};

// Sets the size of the pseudo-terminal whose master is `master`; its
// program gets SIGWINCH.
bool set_terminal_size(int master, int columns, int rows);

// The process's own environment as "NAME=value" entries.
std::vector<std::string> environment_entries();

// The absolute path of the program named `name`: as it stands when it holds
// a '/', else the first executable match along PATH. Nothing when none.
std::optional<std::string> find_program(const std::string& name);

// The working directory of this process.
std::string current_directory();

}  // namespace marlin::platform
