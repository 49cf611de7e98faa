#pragma once
// Running another program and waiting for it to end, as the DOS program
// execution service does for the command processor.
//
// While the child runs it has the terminal (in whatever mode the caller has
// left it) and this process waits: the keyboard signals (Ctrl-C, Ctrl-\)
// belong to the child then, so this process ignores them until the child
// has ended. The child gets them with their default actions.
#include <optional>
#include <string>
#include <vector>

namespace marlin::platform {

struct ChildOutcome {
  bool started = false;  // false: the program could not be run at all
  int exit_status = -1;  // the child's exit status (128 + n after signal n)
};

// Runs `program` with the arguments (argv[0] is the program as given) and
// waits for it. A program name without '/' is looked for along PATH.
ChildOutcome run_child_program(const std::string& program, const std::vector<std::string>& arguments);

// The host shell that stands in for the DOS command processor when none is
// named, or the one named cannot be run.
inline constexpr const char* kHostShell = "/bin/sh";

// Hands the command line, unchanged and as one argument, to the command
// interpreter: `comspec` with "/c" and the line when it names a program that
// can be run, else the host shell with "-c" and the line.
ChildOutcome run_command_interpreter(const std::optional<std::string>& comspec, const std::string& command_line);

}  // namespace marlin::platform
