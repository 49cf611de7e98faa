/*
 * Gives each test its own directory under the system's temporary path: SetUp creates it, the
 * helpers resolve relative names against root_, and TearDown deletes the whole tree.
 */
#pragma once
// A scratch directory for host-layer tests, removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace marlin::platform::testing {

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "marlin-XXXXXX").string();
    // mkdtemp overwrites the X's in tmpl itself, so tmpl then holds the real path.
    root_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string host(const std::string& rel) const { return root_ + "/" + rel; }
  void write_file(const std::string& rel, const std::string& content = "") const {
    std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary) << content;
  }
  void make_dir(const std::string& rel) const { std::filesystem::create_directories(host(rel)); }
  std::string read_file(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    // A file that cannot be opened also reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};

}  // namespace marlin::platform::testing
