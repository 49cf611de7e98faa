/*
 * Sets two engine sessions on the same database files and checks catalog locks, shared counters
 * and refresh between them. The fixture opens DB in both with multi_user switched on; tests then
 * act through one session and look through the other, or at the files themselves. The final pair
 * works across processes: the parent closes both sessions and starts this binary twice as a
 * worker, so increments of one stored length compete for real.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/little_endian.h"
#include "engine_fixture.h"
#include "tests/wait_for_state.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema = "table T\n  N INTEGER\ntable U\n  N INTEGER\n";
// Additions made by each worker, so two workers must raise the length by 2 * 2000 = 4000.
constexpr int kIncrements = 2000;

// A second session on the same files: its own file table, so its locks are
// another holder's (open-file-description locks), as another process's are.
struct OtherSession {
  OtherSession(const platform::DosPaths& paths, Settings& settings)
      : files(paths), engine(mem, files, paths, settings, reporter) {}
  // The engine is built from the members above it, so it stays last: members are constructed in
  // this order and destroyed in reverse.
  AddressSpace mem;
  platform::DosFiles files;
  RecordingReporter reporter;
  Engine engine;
};

class MultiUserTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    make_database("DB", kSchema);
    db().switches().multi_user = true;
    ASSERT_TRUE(db().open_database("DB", 0));
    ASSERT_TRUE(db().multi_user_active());
    other = std::make_unique<OtherSession>(*paths_, other_settings);
    other->engine.database().switches().multi_user = true;
    ASSERT_TRUE(other->engine.database().open_database("DB", 0));
  }
  void TearDown() override {
    // The second session was built on the base fixture's paths_, so it goes before the base class
    // tears down.
    other.reset();
    EngineTest::TearDown();
  }
  // Declared ahead of other, and so destroyed after the engine that was given a reference to it.
  Settings other_settings;
  std::unique_ptr<OtherSession> other;
};

TEST_F(MultiUserTest, NestedCatalogLockIsTakenOnceAndSeenByOthers) {
  CatalogLocks& mine = db().locks();
  CatalogLocks& theirs = other->engine.database().locks();
  EXPECT_FALSE(theirs.held_elsewhere(dbfile::kCatalogLockByte));
  mine.lock_catalog();
  mine.lock_catalog();
  EXPECT_TRUE(mine.holds_catalog_lock());
  EXPECT_TRUE(theirs.held_elsewhere(dbfile::kCatalogLockByte));
  mine.unlock_catalog();
  EXPECT_TRUE(theirs.held_elsewhere(dbfile::kCatalogLockByte));  // the inner release keeps it
  mine.unlock_catalog();
  EXPECT_FALSE(mine.holds_catalog_lock());
  EXPECT_FALSE(theirs.held_elsewhere(dbfile::kCatalogLockByte));

  // The end of a command drops the lock whatever the nesting says.
  mine.lock_catalog();
  mine.lock_catalog();
  db().end_command(false);
  EXPECT_EQ(mine.nesting(), 0);
  EXPECT_FALSE(theirs.held_elsewhere(dbfile::kCatalogLockByte));
}

TEST_F(MultiUserTest, WaitingForTheCatalogLockPausesHalfASecond) {
  CatalogLocks& mine = db().locks();
  CatalogLocks& theirs = other->engine.database().locks();
  mine.lock_catalog();
  auto start = std::chrono::steady_clock::now();
  std::atomic<pid_t> waiter_thread{0};
  // The check after this thread starts is an EXPECT on purpose: an ASSERT would return with the
  // thread still joinable, and its destructor would end the whole test program.
  std::thread waiter([&] {
    waiter_thread = ::gettid();
    theirs.lock_catalog();
    theirs.unlock_catalog();
  });
  // Until it has found the lock taken and pauses.
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::thread_sleeps(waiter_thread); }));
  mine.unlock_catalog();
  waiter.join();
  auto waited = std::chrono::steady_clock::now() - start;
  // Releasing the lock does not cut the waiter's pause short, so nearly the full 500 ms must pass.
  // The lower bound leaves 50 ms of tolerance, the upper one room for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

TEST_F(MultiUserTest, SharedCountersAreLoweredOnceAndNeverBelowZero) {
  // Both sessions are recorded as sharing table 1, and the file counts two.
  std::vector<uint8_t> two(2);
  put_le16(two.data(), 2);
  // Counters are two bytes each, so table 1's lies at base + 2, while its mark in the image is a
  // single byte at base + 1.
  db().write_at(dbfile::kSharedCounterBase + 2, db().handle(0), two);
  db().catalog().image[dbfile::kImageTableLockBase + 1] = 2;
  other->engine.database().catalog().image[dbfile::kImageTableLockBase + 1] = 2;
  db().release_at_command_end();
  EXPECT_EQ(db().locks().read_counter(1), 1);
  db().release_at_command_end();  // nothing recorded any more
  EXPECT_EQ(db().locks().read_counter(1), 1);
  other->engine.database().release_at_command_end();
  EXPECT_EQ(db().locks().read_counter(1), 0);
  // The counter is already 0 here. Marking the table again makes the release try once more: it
  // must stay at 0, not wrap to 65535, and the mark must still be cleared.
  db().catalog().image[dbfile::kImageTableLockBase + 1] = 2;
  db().release_at_command_end();
  EXPECT_EQ(db().locks().read_counter(1), 0);
  EXPECT_EQ(db().catalog().image[dbfile::kImageTableLockBase + 1], 0);
}

TEST_F(MultiUserTest, RefreshSeesTablesAndRowsOfOthers) {
  TableInfo before = db().catalog().get_table_info(0);
  // Another program appends a row and records it in the catalog.
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store);
  Settings st;
  FormContext forms{st, 1988, nullptr};
  ASSERT_EQ(kdf::load_csv(*store, "T", "N\n7\n", kdf::CsvOptions{"T.csv"}, forms, &why), 1);
  // In place, as a program sharing the open files writes them.
  write_host("DB2.kdf", store->rows);
  // Written after the rows file, so the catalog does not count a row that is not there yet.
  write_host("DB1.kdf", store->catalog_bytes());
  EXPECT_TRUE(db().refresh_catalog());
  EXPECT_EQ(db().catalog().get_table_info(0).row_count, before.row_count + 1);
  // A catalog that no longer holds is refused and the old one kept.
  std::vector<uint8_t> cat = read_host("DB1.kdf");
  put_le16(&cat[0x0E], 7);
  write_host("DB1.kdf", cat);
  EXPECT_FALSE(db().refresh_catalog());
  EXPECT_EQ(reporter_.last_error(), 7);
  EXPECT_EQ(db().catalog().table_count(), 2);
}

TEST_F(MultiUserTest, TwoProcessesLoseNoUpdateOfALengthLong) {
  const char* build = std::getenv("MARLIN_BUILD");
  if (!build) GTEST_SKIP() << "MARLIN_BUILD names the build directory";
  // Allocating 0 gives the current length without moving it, the base for the final sum.
  int32_t start = db().allocate_space(dbfile::kHdrRowFileLength, 0);
  db().close_database();
  other.reset();
  std::string exe = std::string(build) + "/tests/engine_tests";
  std::string worker = "MARLIN_LOCK_WORKER_DIR='" + root_.string() + "' '" + exe +
                       "' --gtest_filter=MultiUserWorker.Increments > /dev/null 2>&1";
  // Waiting for each process by its id passes on a worker's failure; a bare wait would return 0
  // regardless.
  std::string both = "(" + worker + ") & a=$!; (" + worker + ") & b=$!; wait $a && wait $b";
  ASSERT_EQ(std::system(both.c_str()), 0);
  std::vector<uint8_t> cat = read_host("DB1.kdf");
  EXPECT_EQ(le32s(&cat[dbfile::kHdrRowFileLength]), start + 2 * kIncrements);
  EXPECT_EQ(cat[dbfile::kCatalogLockByte], 0);  // lock bytes are never written
}

// Run by the test above in two processes at once.
TEST(MultiUserWorker, Increments) {
  const char* dir = std::getenv("MARLIN_LOCK_WORKER_DIR");
  if (!dir) GTEST_SKIP() << "run as a worker of TwoProcessesLoseNoUpdateOfALengthLong";
  platform::DriveMap m;
  m.map('D', dir);
  platform::DosPaths paths(m, dir);
  platform::DosFiles files(paths);
  AddressSpace mem;
  Settings settings;
  RecordingReporter reporter;
  Engine engine(mem, files, paths, settings, reporter);
  Database& db = engine.database();
  db.switches().multi_user = true;
  ASSERT_TRUE(db.open_database("DB", 0));
  ASSERT_TRUE(db.multi_user_active());
  // A 2 ms pause replaces the usual half second, which would make thousands of contended
  // increments very slow.
  db.locks().set_pause([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  for (int i = 0; i < kIncrements; ++i) {
    db.allocate_space(dbfile::kHdrRowFileLength, 1);
    // Ending the command drops the catalog lock, so the other worker can get in between two
    // increments.
    db.end_command(false);
  }
  db.close_database();
}

}  // namespace
}  // namespace marlin::testing
