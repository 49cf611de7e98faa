// kdf's indexes: schema lines, the dump, kdf check over a sound and a damaged
// index, and the SQLite export's indexes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/little_endian.h"
#include "engine/index/index_pages.h"
#include "tests/engine/engine_fixture.h"
#include "tests/tools/sqlite_readback.h"
#include "tools/kdf/check.h"
#include "tools/kdf/index_builder.h"

namespace marlin::testing {
namespace {

// Only N is indexed by the schema; S has no index until a test builds one.
constexpr const char* kSchema =
    "table T\n  N INTEGER\n  S TEXT 6\n"
    "index T N\n";

// Makes 400 rows whose N runs through 0 to 149: 0 to 99 occur three times, 100 to 149 twice. The
// damage cases need both effects: repeated keys give duplicate chains, and 150 distinct keys
// exceed the 42 entries of a page, so the root has child pages.
std::string many_rows() {
  std::string csv = "N,S\n";
  for (int i = 0; i < 400; ++i) csv += std::to_string(i % 150) + ",s" + std::to_string(i % 7) + "\n";
  return csv;
}

class KdfIndex : public EngineTest {};

TEST_F(KdfIndex, SchemaDumpAndCheck) {
  make_database("DB", kSchema, {{"T", many_rows()}});
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store) << why;
  // A second index, and the dump names both.
  ASSERT_TRUE(kdf::build_index(*store, "T", "S", &why)) << why;
  // check_database reads the files, so the index built in memory must be written out first.
  ASSERT_TRUE(store->write(host("DB"), &why));
  std::string schema = kdf::describe_schema(*store, kDefaultPasswordKey);
  EXPECT_NE(schema.find("index T N\n"), std::string::npos) << schema;
  EXPECT_NE(schema.find("index T S\n"), std::string::npos) << schema;
  kdf::CheckReport ok = kdf::check_database(host("DB"));
  EXPECT_TRUE(ok.ok()) << ok.problems.front();

  // Refusals.
  EXPECT_FALSE(kdf::build_index(*store, "T", "X", &why));
  EXPECT_FALSE(kdf::build_index(*store, "U", "N", &why));
  // An index line without a column already fails in parsing, while an index on a NOTE column
  // parses and is refused only when the database is built.
  auto bad = kdf::parse_schema("table T\n  N INTEGER\nindex T\n", &why);
  EXPECT_FALSE(bad);
  auto note = kdf::parse_schema("table T\n  M NOTE\nindex T M\n", &why);
  ASSERT_TRUE(note);
  EXPECT_FALSE(kdf::build_database(*note, kDefaultPasswordKey, &why));
}

TEST_F(KdfIndex, CheckNamesWhatIsWrong) {
  make_database("DB", kSchema, {{"T", many_rows()}});
  const std::vector<uint8_t> pages = read_host("DB3.kdf"), catalog = read_host("DB1.kdf");
  // The root's page number, as the catalog holds it. Pages count from 1 and take 512 bytes, so
  // page n starts at (n - 1) * 512; page 3 is at 1024.
  const int32_t anchor = le32s(&catalog[1217 + 42 + 14]);
  // Each damage edits a copy of the index pages, and expected is a part of the problem that check
  // must then report.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* expected;
  } cases[] = {
      {"root without its bound",
       [&](std::vector<uint8_t>& p) {
         // Entries are 12 bytes, with the key at offset 0 and the child at offset 4, stored as a
         // negated page number. The loop looks at all 42 entries because the bound can stand in
         // any of them.
         uint8_t* root = &p[size_t(anchor - 1) * 512];
         for (int i = 0; i < 42; ++i)
           if (le32(root + 12 * i) == kUpperBoundKey) put_le32(root + 12 * i, 5);
       },
       "no entry with its upper bound"},
      {"a child outside the file",
       [&](std::vector<uint8_t>& p) { put_le32(&p[size_t(anchor - 1) * 512 + 4], uint32_t(-9999)); },
       "outside the index file"},
      {"a page that points to itself",
       [&](std::vector<uint8_t>& p) { put_le32(&p[size_t(anchor - 1) * 512 + 4], uint32_t(-anchor)); },
       "reached twice"},
      {"keys out of order",
       [&](std::vector<uint8_t>& p) {
         // The first leaf (the root's first child): its second key below its first.
         int32_t leaf = -le32s(&p[size_t(anchor - 1) * 512 + 4]);
         // The keys in N start at 0, so -50 is below whatever key comes first in the leaf.
         put_le32(&p[size_t(leaf - 1) * 512 + 12], uint32_t(-50));
       },
       "out of order"},
      {"a duplicate chain that loops",
       [&](std::vector<uint8_t>& p) {
         // A chain element takes 8 bytes, its link in the first four and its row in the last four:
         // slot 0 has its row at byte 4, slot 1 its link at byte 8.
         uint8_t* dup = &p[0];  // the first page holds duplicates
         dup[8] = 1;            // slot 1 leads back to slot 0
         dup[9] = 1;
         dup[10] = dup[11] = 0;
       },
       "twice"},
      {"a row missing from its key",
       [&](std::vector<uint8_t>& p) { put_le32(&p[4], 0); },  // the first chain element loses its row
       "is not under its key"},
  };
  for (const Case& c : cases) {
    // Starting from the sound pages each time keeps one case's damage out of the next.
    std::vector<uint8_t> damaged = pages;
    c.damage(damaged);
    write_host("DB3.kdf", damaged);
    kdf::CheckReport r = kdf::check_database(host("DB"));
    ASSERT_FALSE(r.ok()) << c.what;
    bool named = false;
    // One damage may cause several problems, so any of them may match, but the index name and the
    // reason must stand in the same one.
    for (const std::string& p : r.problems) named |= p.find("index T.N") != std::string::npos &&
                                                     p.find(c.expected) != std::string::npos;
    EXPECT_TRUE(named) << c.what << ": " << r.problems.front();
  }
}

TEST_F(KdfIndex, SqliteExportCreatesTheIndexes) {
  make_database("DB", kSchema, {{"T", many_rows()}});
  std::string why;
  auto store = kdf::Store::read(host("DB"), &why);
  ASSERT_TRUE(store);
  std::string text;
  sqlite_readback(*store, host("t.sqlite"), host("out.txt"),
                  "SELECT name, tbl_name FROM sqlite_master WHERE type = \"index\";", text);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(text, "T_N|T\n");
}

}  // namespace
}  // namespace marlin::testing
