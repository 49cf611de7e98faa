// marlin-web run with a command line it cannot use: exit code 1 and one line
// on standard error, the reason and then the usage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace marlin::web {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte, newline included, so any change to the program's usage text must be made
// here too. Each reason in the table ends in a space to join on to it.
const char kUsageLine[] =
    "(usage: marlin-web [--listen ADDR:PORT] [--max-sessions N] [--idle-minutes M] PROGRAM [ARG...])\n";

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WebCommandLine, AWrongArgumentEndsWithItsReasonAndTheUsage) {
  const char* build = std::getenv("MARLIN_BUILD");
  const fs::path web = fs::path(build ? build : MARLIN_DEFAULT_BUILD) / "bin" / "marlin-web";
  const fs::path dir = fs::temp_directory_path() / ("marlin-web-args-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  struct Case {
    const char* arguments;
    const char* reason;
  };
  // Case is spelled out in each entry because a bare braced list gives the range-for no type to
  // deduce.
  for (const Case& c : {
           Case{"--bogus ./DEMO", "unknown option --bogus "},
           Case{"--listen", "--listen needs a value "},
           Case{"--listen 127.0.0.1:99999 ./DEMO", "--listen wants a port from 0 to 65535, not \"99999\" "},
           Case{"--idle-minutes soon ./DEMO", "--idle-minutes wants a number of minutes above 0, not \"soon\" "},
           Case{"", "no PROGRAM to serve "},
       }) {
    SCOPED_TRACE(c.arguments);
    // The arguments go in unquoted so that the shell splits them into words; an empty string
    // therefore passes no argument at all. The ';' makes echo run even when the program fails.
    const std::string line = "cd '" + dir.string() + "' && '" + web.string() + "' " + c.arguments +
                             " >out.txt 2>err.txt </dev/null; echo $? >rc.txt";
    // The status returned here would be that of echo, so the program's own is read from rc.txt.
    std::system(line.c_str());
    EXPECT_EQ(read_whole(dir / "rc.txt"), "1\n");
    EXPECT_EQ(read_whole(dir / "err.txt"), std::string("marlin-web: ") + c.reason + kUsageLine);
    EXPECT_EQ(read_whole(dir / "out.txt"), "");
  }
  // Reached even after a mismatch, since EXPECT, unlike ASSERT, does not leave the test.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace marlin::web
