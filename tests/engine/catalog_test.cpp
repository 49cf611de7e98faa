/*
 * Pins down how the catalog matches names, sizes slots, finds tables and columns, and validates
 * its two directories. The name and slot tests call free functions with literal values. The lookup
 * tests share a catalog that the fixture builds afresh for each test: tables point into one common
 * column list by a number counted from 1, while lookups answer with indices counted from 0.
 */
#include "engine/catalog.h"

#include <gtest/gtest.h>

#include <cstring>

namespace marlin {
namespace {

// Takes a length because the literal may hold zero bytes, which would end a C string early. n must
// not exceed the size of Name8; bytes not copied stay zero.
Name8 raw8(const char* s, size_t n) {
  Name8 out{};
  std::memcpy(out.data(), s, n);
  return out;
}

TEST(names_equal, FoldsLettersAndIgnoresPadding) {
  struct Case {
    Name8 stored;
    const char* given;
    bool equal;
  } cases[] = {
      {make_name8("CUSTOMER"), "customer", true},
      {make_name8("CUST"), "cust", true},             // blank padded
      {raw8("CUST\0\0\0\0", 8), "Cust", true},        // zero padded
      {make_name8("CUST"), "CUST    ", true},         // given with blanks
      {make_name8("CUSTOMER"), "CUSTOMERS", true},    // only 8 characters count
      {make_name8("CUST"), "CUSTX", false},
      {make_name8("CUST"), "CUS", false},
      {make_name8("\x84UST"), "\x8EUST", false},      // only a..z fold
  };
  for (const Case& c : cases) EXPECT_EQ(names_equal(c.stored, c.given), c.equal) << c.given;
}

// A text slot is its length rounded up to an even number, but at least 4 bytes: length 5 gives 6,
// length 1 gives 4. The other types ignore the length, and -7 is sized like 7.
TEST(slot_size, ByTypeAndTextLength) {
  struct Case {
    int16_t type, length;
    uint16_t size;
  } cases[] = {{1, 0, 4}, {2, 0, 4}, {4, 0, 4}, {5, 0, 4}, {6, 0, 8}, {7, 0, 8}, {8, 0, 4},
               {3, 1, 4}, {3, 3, 4}, {3, 4, 4}, {3, 5, 6}, {3, 20, 20}, {-7, 0, 8}};
  for (const Case& c : cases) EXPECT_EQ(slot_size(c.type, c.length), c.size) << c.type << " " << c.length;
}

class CatalogLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = [&](const char* name, int32_t rows, std::vector<std::pair<const char*, int16_t>> cols) {
      TableDescriptor t;
      t.name = make_name8(name);
      t.row_count = rows;
      // Must be taken before this table's columns are appended: PARTS starts at 1, COMPCOLS at 4,
      // PARTVIEW at 5.
      t.first_column = int16_t(cat.columns.size() + 1);
      t.column_count = int16_t(cols.size());
      int16_t pos = 1;
      for (auto [n, type] : cols) {
        ColumnDescriptor c;
        c.name = make_name8(n);
        c.type = type;
        c.length = type == 3 ? 10 : 4;
        c.position = pos;
        // Positions count 2-byte words from 1. In PARTS, PARTNO takes 4 bytes at position 1, DESCR
        // 10 bytes at 3, so PRICE lands at 8, which is byte offset 2 * (8 - 1) = 14.
        pos = int16_t(pos + slot_size(c.type, c.length) / 2);
        cat.columns.push_back(c);
      }
      cat.tables.push_back(t);
    };
    table("PARTS", 0, {{"PARTNO", 1}, {"DESCR", 3}, {"PRICE", 6}});
    table("COMPCOLS", 0, {{"X", 1}});
    // The row count of -1 goes with the kView answer expected below.
    table("PARTVIEW", -1, {{"PARTNO", 1}});
    table("PARTS", 0, {{"OTHER", 1}});  // a second entry of the same name is never found
  }
  Catalog cat;
};

TEST_F(CatalogLookup, TablesByNameAndKind) {
  EXPECT_EQ(cat.find_table("parts").table, 0);
  EXPECT_EQ(cat.find_table("parts").kind, TableKind::kTable);
  EXPECT_EQ(cat.find_table("COMPCOLS").kind, TableKind::kSystemCompcols);
  EXPECT_EQ(cat.find_table("COMPCOLS").table, 1);
  EXPECT_EQ(cat.find_table("partview").kind, TableKind::kView);
  EXPECT_EQ(cat.find_table("NOSUCH").kind, TableKind::kNone);
}

TEST_F(CatalogLookup, ColumnsByNameAndNumberSign) {
  EXPECT_EQ(cat.find_column("descr", 0).column, 1);
  EXPECT_EQ(cat.find_column("#2", 0).column, 1);
  EXPECT_EQ(cat.find_column("#3", 0).column, 2);
  EXPECT_EQ(cat.find_column("#1", 2).column, 4);  // the view's first column
  // A number after the sign must lie within the table's own columns, here 1 to 3, with nothing
  // following it.
  for (const char* bad : {"#0", "#4", "#", "#2x", "PARTNOX"}) EXPECT_FALSE(cat.find_column(bad, 0).found) << bad;
  // Table index 7 lies beyond the four entries, and the lookup must answer "not found".
  EXPECT_FALSE(cat.find_column("PARTNO", 7).found);
  EXPECT_EQ(cat.fixed_row_size(0), 4u + 10u + 8u);
  ColumnInfo price = cat.get_column_info(2);
  EXPECT_EQ(price.offset, 14);
  EXPECT_EQ(price.size, 8);
}

TEST_F(CatalogLookup, CheckRefusesDirectoriesThatDoNotHold) {
  // The intact catalog must pass first, or a complaint below would not prove that the damage
  // caused it.
  EXPECT_EQ(Catalog::check(cat.tables, cat.columns), "");
  struct Case {
    const char* what;
    std::function<void(Catalog&)> damage;
  } cases[] = {
      {"columns beyond the directory", [](Catalog& c) { c.tables[0].column_count = 40; }},
      {"first column 0", [](Catalog& c) { c.tables[0].first_column = 0; }},
      {"type 9", [](Catalog& c) { c.columns[0].type = 9; }},
      {"slot outside the row", [](Catalog& c) { c.columns[0].position = 2048; }},
      {"position 0", [](Catalog& c) { c.columns[1].position = 0; }},
      {"one end of a chain", [](Catalog& c) { c.tables[0].first_row = 11; }},
      {"first after last", [](Catalog& c) { c.tables[0].first_row = 90, c.tables[0].last_row = 11; }},
  };
  for (const Case& c : cases) {
    // Each damage goes to a fresh copy, so one fault cannot hide behind another.
    Catalog damaged = cat;
    c.damage(damaged);
    EXPECT_NE(Catalog::check(damaged.tables, damaged.columns), "") << c.what;
  }
}

}  // namespace
}  // namespace marlin
