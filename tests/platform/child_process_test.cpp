/*
 * Checks how a child program is started and its result reported. A small recorder script takes the
 * command processor's place to show exactly which arguments arrive, while further cases run lines
 * through the host shell and read the files they write. Results are judged by ChildOutcome and by
 * files in the scratch tree.
 */
#include "platform/child_process.h"

#include <sys/stat.h>

#include "tests/platform/temp_tree.h"

namespace marlin::platform::testing {
namespace {

class ChildProcessTest : public TempTree {
 protected:
  // A stand-in command processor that records its arguments, one a line.
  std::string make_recorder() {
    std::string script = host("comspec.sh");
    // The argument count comes first, so a line split at its blanks would show as more than 2.
    // Status 3 cannot be mistaken for an ordinary success.
    write_file("comspec.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + host("args.txt") + "'\nexit 3\n");
    ::chmod(script.c_str(), 0755);
    return script;
  }
};

TEST_F(ChildProcessTest, CommandLineReachesComspecAsOneArgument) {
  // Quotes, doubled and trailing blanks, ';' and '*' would all change if a shell parsed the line
  // on the way.
  const std::string line = "echo \"a  b\" ; x* 'q' ";
  ChildOutcome r = run_command_interpreter(make_recorder(), line);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(read_file("args.txt"), "2\n/c\n" + line + "\n");
}

TEST_F(ChildProcessTest, HostShellStandsInWhenComspecNamesNoProgram) {
  const std::string line = "echo ran > '" + host("out.txt") + "' ";
  for (const std::optional<std::string>& comspec :
       {std::optional<std::string>{}, std::optional<std::string>{host("no-such-program")},
        std::optional<std::string>{"C:\\COMMAND.COM"}, std::optional<std::string>{""}}) {
    // Without this, output left by the previous comspec could make a case pass that ran nothing.
    std::filesystem::remove(host("out.txt"));
    ChildOutcome r = run_command_interpreter(comspec, line);
    EXPECT_TRUE(r.started) << comspec.value_or("(unset)");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file("out.txt"), "ran\n") << comspec.value_or("(unset)");
  }
}

TEST_F(ChildProcessTest, EmptyLineAndWaitingForTheChild) {
  EXPECT_TRUE(run_command_interpreter(std::nullopt, "").started);
  // The run waits: the file exists as soon as the call returns.
  run_command_interpreter(std::nullopt, "sleep 0.2; echo late > '" + host("late.txt") + "'");
  EXPECT_EQ(read_file("late.txt"), "late\n");
}

TEST_F(ChildProcessTest, ProgramThatCannotStart) {
  ChildOutcome r = run_child_program(host("missing"), {});
  EXPECT_FALSE(r.started);
}

}  // namespace
}  // namespace marlin::platform::testing
