// Writers that meet on one database: several kdf commands at once wait for
// each other and lose nothing; kdf leaves a database that a running
// application has open alone.
#include <chrono>
#include <set>
#include <thread>

#include "engine/database_format.h"
#include "kdf_cli_fixture.h"
#include "platform/byte_lock.h"
#include "tests/wait_for_state.h"

namespace marlin {
namespace {

using KdfLocking = KdfCommandLine;

TEST_F(KdfLocking, FourLoadLoopsLoseNoReportedLoad) {
  // Each loop loads one row at a time and notes every load kdf reported.
  const int kLoops = 4, kLoads = 12;
  std::string script;
  for (int l = 0; l < kLoops; ++l) {
    script += "( for i in $(seq 1 " + std::to_string(kLoads) + "); do n=$((" + std::to_string(l + 1) +
              "000 + i)); printf 'NO,NAME\\n%s,w" + std::to_string(l) + "\\n' $n > in" + std::to_string(l) +
              ".csv; '" + kdf_.string() + "' load SHOP ITEM in" + std::to_string(l) + ".csv >/dev/null 2>>fails" +
              std::to_string(l) + ".txt && echo $n >> loaded" + std::to_string(l) + ".txt; done ) & ";
  }
  script += "wait";
  ASSERT_EQ(shell(script), 0) << err_;

  std::multiset<std::string> reported;
  for (int l = 0; l < kLoops; ++l) {
    EXPECT_EQ(read("fails" + std::to_string(l) + ".txt"), "") << "loop " << l;
    std::istringstream in(read("loaded" + std::to_string(l) + ".txt"));
    for (std::string n; in >> n;) reported.insert(n);
  }
  EXPECT_EQ(reported.size(), size_t(kLoops * kLoads));

  ASSERT_EQ(run("check SHOP"), 0) << out_;
  EXPECT_NE(out_.find(std::to_string(2 + kLoops * kLoads) + " live rows"), std::string::npos) << out_;
  ASSERT_EQ(run("export SHOP --csv out"), 0) << err_;
  std::multiset<std::string> present;
  std::istringstream rows(read("out/ITEM.csv"));
  for (std::string line; std::getline(rows, line);) present.insert(line.substr(0, line.find(',')));
  for (const std::string& n : reported) EXPECT_EQ(present.count(n), 1u) << n;
  // No new file of a writer is left behind.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// An application that opens SHOP (read-only, then for writing), says so
// with a file, and keeps it open through an external program until the
// test says go.
const char kHolder[] = R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST db
        OPENDB 1
        EOS
        CONST prog
        CONST args
        EXEC 2
        EOS
        CONST db
        OPENDB 0
        EOS
        CONST prog
        CONST args2
        EXEC 2
        EOS
        RET
db:    .text "SHOP"
prog:  .text "touch"
args:  .text "opened1 && i=0 && until [ -e go1 ] || [ $i -ge 3000 ]; do sleep 0.01; i=$((i+1)); done"
args2: .text "opened2 && i=0 && until [ -e go2 ] || [ $i -ge 3000 ]; do sleep 0.01; i=$((i+1)); done"
.end
)";

TEST_F(KdfLocking, RefusedWhileAnApplicationHasTheDatabaseOpen) {
  write("MARLIN.asm", kHolder);
  ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o MARLIN MARLIN.asm && ln -s '" + program("marlin") + "' MARLIN"),
            0)
      << err_;
  ASSERT_EQ(shell("MARLIN_HEADLESS=1 ./MARLIN </dev/null >run.txt 2>&1 &"), 0);
  const std::string catalog = read("SHOP1.kdf");
  // The application holds the database open while its command waits for
  // the test's word (go1, go2: half a minute at most).
  for (std::string n : {"1", "2"}) {
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(dir_ / ("opened" + n)); })) << read("run.txt");
    EXPECT_EQ(run("load SHOP ITEM item.csv"), 1) << n;
    EXPECT_EQ(err_, "kdf: SHOP is open in a running application\n") << n;
    EXPECT_EQ(run("delete SHOP ITEM 1"), 1) << n;
    EXPECT_EQ(read("SHOP1.kdf"), catalog) << n;
    write("go" + n, "");
  }
  // Once the application has ended, the same load goes through.
  int rc = 1;
  test_support::wait_until([&] { return (rc = run("load SHOP ITEM item.csv")) == 0; });
  EXPECT_EQ(rc, 0) << err_;
  EXPECT_EQ(run("check SHOP"), 0) << out_;
}

TEST_F(KdfLocking, ASecondWriterWaitsAsLongAsItIsTold) {
  EXPECT_EQ(run("load SHOP ITEM item.csv --wait soon"), 1);
  EXPECT_EQ(err_, "kdf: --wait takes a number of seconds\n");

  // Another writer holds the database.
  platform::ByteLock writer;
  ASSERT_EQ(writer.try_lock((dir_ / "SHOP1.kdf").string(), dbfile::kDatabaseInUseByte, platform::LockKind::kExclusive),
            platform::LockOutcome::kLocked);
  EXPECT_EQ(run("load SHOP ITEM item.csv --wait 0"), 1);
  EXPECT_EQ(err_, "kdf: SHOP is being written by another kdf (waited 0 s; --wait SECONDS waits longer)\n");
  std::thread done([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    writer.release();
  });
  EXPECT_EQ(run("load SHOP ITEM item.csv --wait 5"), 0) << err_;
  done.join();
  EXPECT_EQ(out_, "2 rows loaded into ITEM\n");
}

}  // namespace
}  // namespace marlin
