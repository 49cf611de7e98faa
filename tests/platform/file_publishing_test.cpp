// Writing a file whole through a new one, and the one-byte locks by which
// writers and readers of a database keep out of each other's way.
#include <sys/stat.h>

#include "platform/byte_lock.h"
#include "platform/replacement_file.h"
#include "temp_tree.h"

namespace marlin::platform::testing {
namespace {

using FilePublishing = TempTree;

std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST_F(FilePublishing, TheTargetChangesOnlyAtCommit) {
  write_file("t.txt", "old");
  ::chmod(host("t.txt").c_str(), 0640);
  {
    ReplacementFile f(host("t.txt"));
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f.write(bytes("new")));
    EXPECT_EQ(read_file("t.txt"), "old");
  }  // dropped without commit: the old file stays, the new one goes
  EXPECT_EQ(read_file("t.txt"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);

  EXPECT_EQ(replace_file(host("t.txt"), bytes("new")), "");
  EXPECT_EQ(read_file("t.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(host("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the permissions of the file it replaced
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);

  EXPECT_NE(replace_file(host("no/such/dir/t.txt"), bytes("x")).find("cannot create a new file beside"),
            std::string::npos);
}

TEST_F(FilePublishing, ALinkIsReplacedNotWrittenThrough) {
  write_file("target.txt", "keep");
  std::filesystem::create_symlink(host("target.txt"), host("link.txt"));
  EXPECT_EQ(replace_file(host("link.txt"), bytes("mine"), /*executable=*/true), "");
  EXPECT_EQ(read_file("target.txt"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(host("link.txt")));
  EXPECT_EQ(read_file("link.txt"), "mine");
  EXPECT_EQ(::access(host("link.txt").c_str(), X_OK), 0);
  EXPECT_NE(entry_identity(host("link.txt")), file_identity(host("target.txt")));
}

TEST_F(FilePublishing, SharedHoldersKeepTheExclusiveOneOut) {
  write_file("c.kdf", "catalog");
  const std::string c = host("c.kdf");
  ByteLock reader1, reader2, writer;
  ASSERT_EQ(reader1.try_lock(c, 0x7FFFFFFF, LockKind::kShared), LockOutcome::kLocked);
  ASSERT_EQ(reader2.try_lock(c, 0x7FFFFFFF, LockKind::kShared), LockOutcome::kLocked);
  EXPECT_EQ(writer.try_lock(c, 0x7FFFFFFF, LockKind::kExclusive), LockOutcome::kHeldShared);
  reader1.release();
  reader2.release();
  ASSERT_EQ(writer.try_lock(c, 0x7FFFFFFF, LockKind::kExclusive), LockOutcome::kLocked);
  EXPECT_EQ(reader1.try_lock(c, 0x7FFFFFFF, LockKind::kShared), LockOutcome::kHeldExclusive);
  EXPECT_EQ(ByteLock().try_lock(c, 0x7FFFFFFF, LockKind::kExclusive), LockOutcome::kHeldExclusive);
  // Another byte is another lock.
  EXPECT_EQ(reader1.try_lock(c, 136, LockKind::kShared), LockOutcome::kLocked);

  // The writer publishes a new file: its lock is on the old one.
  EXPECT_TRUE(writer.still_names(c));
  EXPECT_EQ(replace_file(c, bytes("new catalog")), "");
  EXPECT_FALSE(writer.still_names(c));
  EXPECT_EQ(ByteLock().try_lock(host("none.kdf"), 0, LockKind::kShared), LockOutcome::kCannotOpen);
}

}  // namespace
}  // namespace marlin::platform::testing
