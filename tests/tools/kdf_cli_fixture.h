#pragma once
// kdf run as a user runs it, in a scratch directory holding the database
// SHOP (table ITEM: NO INTEGER, NAME TEXT 10; rows 1 bolt, 2 nut).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace marlin {

namespace fs = std::filesystem;

class KdfCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("MARLIN_BUILD");
    kdf_ = fs::path(build ? build : ".") / "bin" / "kdf";
    if (!fs::exists(kdf_)) GTEST_SKIP() << "no kdf under MARLIN_BUILD";
    dir_ = fs::temp_directory_path() / ("marlin-kdf-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    write("shop.schema", "table ITEM\n  NO INTEGER\n  NAME TEXT 10\n");
    write("item.csv", "NO,NAME\n1,bolt\n2,nut\n");
    ASSERT_EQ(run("create SHOP shop.schema"), 0) << err_;
    ASSERT_EQ(run("load SHOP ITEM item.csv"), 0) << err_;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs kdf with the arguments (a shell command line) in the directory.
  int run(const std::string& args) { return shell("'" + kdf_.string() + "' " + args); }
  // Runs a shell command in the directory; its exit code, with standard
  // output and error in out_ and err_.
  int shell(const std::string& command_line) {
    std::string command = "cd '" + dir_.string() + "' && { " + command_line + "\n} >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    out_ = read("out.txt");
    err_ = read("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string program(const std::string& name) const { return (kdf_.parent_path() / name).string(); }

  fs::path kdf_, dir_;
  std::string out_, err_;
};

}  // namespace marlin
