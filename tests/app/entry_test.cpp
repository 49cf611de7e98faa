/*
 * Checks how the path a program was started by is worked out, and how an image appended to an
 * executable is read back. The fixture builds a scratch tree in which apps/SALES/MARLIN is a
 * symlink to bin/marlin, a plain text file. The path test goes through the link; the image test
 * appends to its target.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/errors.h"
#include "core/descriptor.h"

namespace marlin {
namespace {

namespace fs = std::filesystem;

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 rng(std::random_device{}());
    dir = fs::temp_directory_path() / ("marlin-entry-" + std::to_string(rng()));
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "apps" / "SALES");
    std::ofstream(dir / "bin" / "marlin") << "runtime";
    // The link and its target differ in directory and in case, so a result that followed the link
    // would not equal the expected path.
    fs::create_symlink(dir / "bin" / "marlin", dir / "apps" / "SALES" / "MARLIN");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(EntryTest, InvokedPathIsMadeAbsoluteWithoutFollowingLinks) {
  std::string cwd = (dir / "apps").string();
  std::string link = (dir / "apps" / "SALES" / "MARLIN").string();
  EXPECT_EQ(invoked_host_path("SALES/MARLIN", cwd, std::nullopt), link);
  EXPECT_EQ(invoked_host_path("./SALES/../SALES/MARLIN", cwd, std::nullopt), link);
  EXPECT_EQ(invoked_host_path(link, "/", std::nullopt), link);
  // A bare name was found along PATH, as the shell found it.
  std::string path = "/nonexistent:" + (dir / "apps" / "SALES").string() + ":" + (dir / "bin").string();
  // The missing first directory is passed over and SALES gives the match; with no PATH at all the
  // result is an empty string.
  EXPECT_EQ(invoked_host_path("MARLIN", cwd, path), link);
  EXPECT_EQ(invoked_host_path("MARLIN", cwd, std::nullopt), "");
}

TEST_F(EntryTest, BoundImageIsFoundOnlyBehindItsMagic) {
  fs::path exe = dir / "bin" / "marlin";
  EXPECT_FALSE(read_bound_image(exe.string()).has_value());  // a plain runtime
  EXPECT_FALSE(read_bound_image((dir / "missing").string()).has_value());

  Descriptor d;
  d.code_file_flags = 0;
  d.entries = {{1, "MARLIN.APP", 0, 16}, {2, "MARLIN", 0, 16}, {1, "", 16, 0}};
  link_directory_chains(d);
  std::vector<uint8_t> record = serialise_descriptor(d);
  std::vector<uint8_t> blocks(16, 0xBF);
  std::vector<uint8_t> tail = bound_image_bytes(record, blocks);
  // Append mode keeps the seven bytes of "runtime" in front, so the reader has to find the image
  // behind other content.
  std::ofstream(exe, std::ios::app | std::ios::binary).write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));

  auto bound = read_bound_image(exe.string());
  ASSERT_TRUE(bound.has_value());
  EXPECT_TRUE(bound->bound);
  EXPECT_EQ(bound->record, record);
  EXPECT_EQ(bound->bound_blocks, blocks);
}

}  // namespace
}  // namespace marlin
