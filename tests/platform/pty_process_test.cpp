// A program in a pseudo-terminal of its own: it has the terminal, its exit
// status is collected, a hang-up ends it, and one that cannot start is
// reported as such.
#include "platform/pty_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace marlin::platform {
namespace {

std::optional<int> reaped(PtyProcess& p) {
  // 30 seconds: only a child that does not end takes that long.
  for (int i = 0; i < 3000; ++i) {
    if (auto status = p.try_reap()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

PtyProgram shell(const std::string& script) {
  PtyProgram launch;
  launch.program = "/bin/sh";
  launch.arguments = {"sh", "-c", script};
  launch.environment = {"PATH=/usr/bin:/bin"};
  launch.directory = "/";
  launch.columns = 80;
  launch.rows = 25;
  return launch;
}

TEST(PtyProcess, TheProgramHasTheTerminalAndItsStatusIsCollected) {
  const struct {
    const char* script;
    int status;
  } cases[] = {
      {"exit 3", 3},
      // Standard input and output are the terminal, of the size asked for,
      // and the server's own descriptors are not inherited.
      {"test -t 0 && test -t 1 && [ \"$(stty size)\" = '25 80' ] && [ $(ls /proc/self/fd | wc -l) -le 4 ] && exit 7", 7},
      {"[ \"$(pwd)\" = / ] && exit 9", 9},
      {"kill -TERM $$", 128 + 15},
  };
  for (const auto& c : cases) {
    std::string error;
    auto p = PtyProcess::start(shell(c.script), error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(reaped(*p), c.status) << c.script;
  }
}

TEST(PtyProcess, AHangUpEndsTheProgram) {
  std::string error;
  auto p = PtyProcess::start(shell("sleep 30"), error);
  ASSERT_TRUE(p) << error;
  ::close(p->release_master());
  p->hang_up();
  auto status = reaped(*p);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 128 + 1);  // SIGHUP
}

TEST(PtyProcess, AProgramThatCannotStartIsReportedNotRun) {
  PtyProgram launch = shell("exit 0");
  launch.program = "/nonexistent/program";
  std::string error;
  EXPECT_FALSE(PtyProcess::start(launch, error));
  EXPECT_NE(error.find("cannot run the program"), std::string::npos) << error;

  launch = shell("exit 0");
  launch.directory = "/nonexistent/directory";
  EXPECT_FALSE(PtyProcess::start(launch, error));
  EXPECT_NE(error.find("cannot enter the directory"), std::string::npos) << error;
}

TEST(PtyProcess, ADestroyedProcessLeavesNoChildBehind) {
  std::string error;
  int pid = -1;
  {
    auto p = PtyProcess::start(shell("sleep 30"), error);
    ASSERT_TRUE(p) << error;
    pid = p->pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);  // killed and collected: no such process
}

}  // namespace
}  // namespace marlin::platform
