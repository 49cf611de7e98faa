// The in-use byte of the catalog: held shared while the database is open,
// in either mode, and waited for while a writer holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "platform/byte_lock.h"

namespace marlin::testing {
namespace {

using DatabaseInUse = EngineTest;

constexpr const char* kSchema = "table T\n  N INTEGER\n";

platform::LockOutcome writer_outcome(const std::string& catalog) {
  return platform::ByteLock().try_lock(catalog, dbfile::kDatabaseInUseByte, platform::LockKind::kExclusive);
}

TEST_F(DatabaseInUse, HeldWhileOpenInEitherMode) {
  make_database("DB", kSchema, {{"T", "N\n1\n"}});
  const std::string catalog = host("DB1.kdf");
  for (int mode : {0, 1}) {
    ASSERT_TRUE(db().open_database("D:\\DB", mode)) << mode;
    EXPECT_EQ(writer_outcome(catalog), platform::LockOutcome::kHeldShared) << mode;
    db().close_database();
    EXPECT_EQ(writer_outcome(catalog), platform::LockOutcome::kLocked) << mode;
  }
  // A failed open holds nothing either.
  EXPECT_FALSE(db().open_database("D:\\NODB", 1));
  EXPECT_EQ(writer_outcome(catalog), platform::LockOutcome::kLocked);
}

TEST_F(DatabaseInUse, AnOpenWaitsForTheWriterAndReadsWhatItPublished) {
  make_database("DB", kSchema, {{"T", "N\n1\n"}});
  const std::string catalog = host("DB1.kdf");
  platform::ByteLock writer;
  ASSERT_EQ(writer.try_lock(catalog, dbfile::kDatabaseInUseByte, platform::LockKind::kExclusive),
            platform::LockOutcome::kLocked);
  // The writer publishes a catalog with a second table, then lets go.
  std::thread publish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    make_database("DB", "table T\n  N INTEGER\ntable U\n  M INTEGER\n");
    writer.release();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(db().open_database("D:\\DB", 1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  publish.join();
  EXPECT_EQ(db().catalog().table_count(), 2);
}

}  // namespace
}  // namespace marlin::testing
