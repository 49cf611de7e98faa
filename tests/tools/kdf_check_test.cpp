#include "tools/kdf/check.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/little_endian.h"
#include "tests/engine/engine_fixture.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table A\n  N INTEGER\n  T TEXT 6\n  M NOTE\n"
    "table B\n  N INTEGER\n";

class KdfCheck : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    make_database("DB", kSchema,
                  {{"A", "N,T,M\n1,a,\"note one\"\n2,b,\n3,c,x\n"}, {"B", "N\n10\n20\n"}});
    catalog = read_host("DB1.kdf");
    rows = read_host("DB2.kdf");
  }
  // Positions of the rows as kdf laid them out: A1, A2, A3, B1, B2.
  int32_t row(int i) {
    int32_t at = 1;
    for (int k = 0; k < i; ++k) at += 10 + std::abs(int(le16s(&rows[size_t(at - 1) + 8])));
    return at;
  }
  std::vector<uint8_t> catalog, rows;
};

TEST_F(KdfCheck, WhatKdfMakesIsSound) {
  kdf::CheckReport r = kdf::check_database(host("DB"));
  EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problems.front());
  EXPECT_EQ(r.live_rows, 5);
  // ... and the engine reads it back.
  ASSERT_TRUE(db().open_database("DB", 0));
  RowCursor& c = sel().cursor(0);
  ASSERT_EQ(sel().open_selection(1, nullptr, {}, c), Opened::kRows);
  FarPtr record;
  ASSERT_EQ(sel().fetch_next(c, &record), Fetch::kRow);
  EXPECT_EQ(mem_.read32(record.plus(10)), 10u);
}

TEST_F(KdfCheck, DamageIsReported) {
  struct Case {
    const char* what;
    std::function<void(KdfCheck&)> damage;
    const char* expected;  // part of the first report
    bool engine_damage = false;  // a walk of the engine ends with ErrorCode 7
  } cases[] = {
      {"a chain that loops", [](KdfCheck& k) { put_le32(&k.rows[size_t(k.row(1) - 1)], uint32_t(k.row(0))); },
       "does not lead forward", true},
      {"a link beyond the file",
       [](KdfCheck& k) { put_le32(&k.rows[size_t(k.row(1) - 1)], uint32_t(k.rows.size() + 40)); }, "outside"},
      {"a wrong previous link", [](KdfCheck& k) { put_le32(&k.rows[size_t(k.row(2) - 1) + 4], 0); }, "previous link",
       true},
      // B's chain said to start at A's second row: A's rows are not listed as B's.
      {"a first row inside another table's chain",
       [](KdfCheck& k) { put_le32(&k.catalog[1217 + 42 + 32], uint32_t(k.row(1))); }, "previous link", true},
      {"a length of 0", [](KdfCheck& k) { put_le16(&k.rows[size_t(k.row(3) - 1) + 8], 0); }, "outside 1..4096"},
      {"a length beyond 4096", [](KdfCheck& k) { put_le16(&k.rows[size_t(k.row(3) - 1) + 8], 5000); },
       "outside 1..4096", true},
      {"a deleted row still counted", [](KdfCheck& k) { put_le16(&k.rows[size_t(k.row(4) - 1) + 8], uint16_t(-4)); },
       "row count"},
      {"a note pointing outside its row",
       [](KdfCheck& k) { put_le16(&k.rows[size_t(k.row(0) - 1) + 10 + 10], 900); }, "points outside"},
      {"the row-file length beyond the file", [](KdfCheck& k) { put_le32(&k.catalog[0x2A], 100000); }, "exceeds"},
      {"the table directory moved", [](KdfCheck& k) { put_le16(&k.catalog[0x0E], 1300); }, "not at 1218"},
      {"a wrong column directory size", [](KdfCheck& k) { put_le16(&k.catalog[0x20], 5); }, "column directory size"},
      {"a table named twice", [](KdfCheck& k) { k.catalog[1217 + 42] = 'A'; }, "named twice"},
      {"columns that overlap", [](KdfCheck& k) { put_le16(&k.catalog[1217 + 2 * 42 + 18 + 8], 2); }, "overlap"},
  };
  std::vector<uint8_t> good_catalog = catalog, good_rows = rows;
  for (const Case& c : cases) {
    catalog = good_catalog;
    rows = good_rows;
    c.damage(*this);
    write_host("DB1.kdf", catalog);
    write_host("DB2.kdf", rows);
    kdf::CheckReport r = kdf::check_database(host("DB"));
    ASSERT_FALSE(r.ok()) << c.what;
    bool found = false;
    for (const std::string& p : r.problems) found = found || p.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << r.problems.front();

    // The engine refuses the database or reads it to an end, never loops.
    if (!db().open_database("DB", 0)) continue;
    reporter_.errors.clear();
    for (int16_t t = 0; t < 2; ++t) {
      RowCursor& cur = sel().cursor(0);
      if (sel().open_selection(t, nullptr, {}, cur) != Opened::kRows) continue;
      FarPtr record;
      int fetched = 0;
      while (sel().fetch_next(cur, &record) != Fetch::kEnd && fetched < 100) ++fetched;
      EXPECT_LT(fetched, 100) << c.what;
    }
    if (c.engine_damage) EXPECT_EQ(reporter_.last_error(), 7) << c.what;
    db().close_database();
  }
}

TEST_F(KdfCheck, ToolExitsNonZeroOnDamage) {
  const char* build = std::getenv("MARLIN_BUILD");
  if (!build) GTEST_SKIP() << "MARLIN_BUILD names the build directory";
  std::string kdf = std::string(build) + "/bin/kdf";
  std::string quiet = " > /dev/null 2>&1";
  EXPECT_EQ(std::system(("'" + kdf + "' check '" + host("DB") + "'" + quiet).c_str()), 0);
  put_le32(&rows[size_t(row(1) - 1)], uint32_t(row(0)));
  write_host("DB2.kdf", rows);
  EXPECT_NE(std::system(("'" + kdf + "' check '" + host("DB") + "'" + quiet).c_str()), 0);
  EXPECT_NE(std::system(("'" + kdf + "' load '" + host("DB") + "' NOSUCH /dev/null" + quiet).c_str()), 0);
}

}  // namespace
}  // namespace marlin::testing
