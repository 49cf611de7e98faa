#pragma once
// The end-to-end harness: a scratch directory per test, the built programs,
// and a run of marlin as a user would start it (a link named after the
// application, beside its .APD, .OVL and .MSG), headless, with scripted keys,
// the screen captured and the exit code and standard error recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace marlin::e2e {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string screen;  // the capture: 25 lines
  std::string errors;  // standard error
  std::string output;  // standard output

  // Screen line `row` (0-based) of the capture.
  std::string line(int row) const {
    std::istringstream in(screen);
    std::string l;
    for (int i = 0; std::getline(in, l); ++i)
      if (i == row) return l;
    return {};
  }
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("MARLIN_BUILD");
    build_ = build ? build : MARLIN_DEFAULT_BUILD;
    const char* source = std::getenv("MARLIN_SOURCE");
    source_ = source ? source : MARLIN_DEFAULT_SOURCE;
    std::mt19937_64 rng(std::random_device{}());
    dir_ = fs::temp_directory_path() / ("marlin-e2e-" + std::to_string(rng()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  std::string program(const std::string& name) const { return (fs::path(build_) / "bin" / name).string(); }
  fs::path path(const std::string& rel) const { return dir_ / rel; }

  void write(const std::string& rel, const std::string& content) const {
    fs::create_directories(path(rel).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs a shell command in the scratch directory; returns its exit code, with
  // standard output and error in the files out.txt and err.txt.
  int shell(const std::string& command) const {
    std::string line = "cd '" + dir_.string() + "' && ( " + command +
                       " ) >out.txt 2>err.txt </dev/null; echo $? >rc.txt";
    std::system(line.c_str());
    return std::stoi(read("rc.txt"));
  }

  // Runs the shell commands `start`, the last of them in the background (a
  // run of the application, say), waits until the shell test `ready` holds
  // (30 seconds at most), sends that process `signal` (a name: TERM) and
  // gives it 10 seconds to end before it is killed; its exit code.
  int signal_when_ready(const std::string& start, const std::string& ready, const std::string& signal) const {
    return shell(start + " & run=$!; i=0; until " + ready + " || [ $i -ge 1500 ]; do i=$((i+1)); sleep 0.02; done; " +
                 "kill -" + signal + " $run; (sleep 10; kill -KILL $run 2>/dev/null) & killer=$!; " +
                 "wait $run; code=$?; kill $killer 2>/dev/null; exit $code");
  }

  // Assembles `source` into NAME.OVL and NAME.APD (or, bound, into NAME).
  void assemble(const std::string& source, const std::string& name = "MARLIN", bool bind = false) {
    write(name + ".asm", source);
    std::string cmd = "'" + program("marlin-asm") + "' -o " + name + (bind ? " --bind --runtime '" + program("marlin") + "'" : "") +
                      " " + name + ".asm";
    ASSERT_EQ(shell(cmd), 0) << read("err.txt");
  }
  // Puts the runtime's message file beside the application.
  void add_message_file(const std::string& name = "MARLIN") const {
    fs::copy_file(program("MARLIN.MSG"), path(name + ".MSG"), fs::copy_options::overwrite_existing);
  }
  // The link by which the application is started.
  void link_runtime(const std::string& name = "MARLIN") const {
    fs::remove(path(name));
    fs::create_symlink(program("marlin"), path(name));
  }

  // Runs ./NAME headless with the key script `keys` (none when empty) and
  // `environment` ("NAME=value ...") added to the environment.
  RunResult run(const std::string& name = "MARLIN", const std::string& arguments = "",
                const std::string& keys = "", const std::string& environment = "") {
    fs::remove(path("screen.txt"));
    std::string env = "MARLIN_HEADLESS=1 MARLIN_SCREEN=screen.txt " + environment;
    if (!keys.empty()) {
      write("keys.txt", keys);
      env += " MARLIN_KEYS=keys.txt";
    }
    RunResult r;
    r.exit_code = shell(env + " ./" + name + (arguments.empty() ? "" : " " + arguments));
    r.screen = read("screen.txt");
    r.errors = read("err.txt");
    r.output = read("out.txt");
    return r;
  }

  std::string build_;
  std::string source_;
  fs::path dir_;
};

}  // namespace marlin::e2e
