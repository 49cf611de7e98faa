/*
 * Checks who may read or modify a table, decided by the owner password, the table's own passwords
 * or, once it has rows, the grants table PASSTAB. Passwords are held scrambled: the fixture puts
 * the owner's in the catalog image, a table's in its catalog entry and a grantee's in a PASSTAB
 * row. Tests arrange these, build a Permissions for each user with make, and compare both its
 * answers and the ErrorCodes collected in reporter. The scrambling itself, the key's text form and
 * the ways to enter a password are tested as well.
 */
#include "engine/permissions.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/address_space.h"
#include "sort_test_tables.h"
#include "values/type_code.h"

namespace marlin {
namespace {

using testing_tables::put_long;
using testing_tables::put_text;
using testing_tables::RecordingReporter;
using testing_tables::Tables;

const PasswordKey& key() { return kDefaultPasswordKey; }

Name8 stored(std::string_view text) { return scramble_password(text, key()); }

TEST(PasswordKeyText, ParsesEightHexWordsAndRefusesAnythingElse) {
  // Words are hexadecimal with or without a prefix, in either case, and blanks around them are
  // skipped: "0X10" gives 16.
  auto k = password_key_from_text("0x1,2, 3 ,ffff,0X10,a,B,0");
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, (PasswordKey{1, 2, 3, 0xFFFF, 0x10, 0xA, 0xB, 0}));
  // Too few words, too many, a word over 16 bits (hex 10000 is 65536), a non-digit and the wrong
  // separator are each refused.
  for (std::string_view bad : {"", "1,2,3,4,5,6,7", "1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,10000", "1,2,3,4,5,6,7,x",
                               "1;2;3;4;5;6;7;8"})
    EXPECT_FALSE(password_key_from_text(bad)) << bad;
}

TEST(PasswordScramble, EveryCharacterOutsideTheLostBandComesBack) {
  for (int c = 0; c < 256; ++c) {
    for (size_t pos = 0; pos < 8; ++pos) {
      uint8_t s = scramble_password_byte(uint8_t(c), pos, key());
      uint8_t back = unscramble_password_byte(s, pos, key());
      // The 32 values from 128 to 159 collide with 64 to 95, so they cannot be told apart once
      // stored: 129 comes back as 65, 'A'.
      if (c >= 128 && c <= 159)
        EXPECT_EQ(back, c - 64) << c;  // shares its stored byte with c - 64
      else
        EXPECT_EQ(back, c) << c << " at " << pos;
    }
  }
  // Mixed case survives the round trip, so scrambling does not fold letters. Where "boss" matches
  // BOSS further down, the comparison ignores the case.
  EXPECT_EQ(unscramble_password(stored("Secret"), key()), "Secret");
  // Another key table gives other bytes for the same text.
  PasswordKey other = key();
  other[0] ^= 0x01;
  EXPECT_NE(scramble_password("A", other)[0], stored("A")[0]);
}

class PermissionsTest : public ::testing::Test {
 protected:
  PermissionsTest() {
    goods = t.add_table("GOODS", {{"NAME", kText, 8}, {"PRICE", kCurrency, 8}});
    staff = t.add_table("STAFF", {{"NAME", kText, 8}});
    t.set_none(stored("NONE"));
    // With NONE as owner password everyone is the owner, so a test that expects refusals has to
    // call set_owner first.
    set_owner("NONE");
  }
  void set_owner(std::string_view password) {
    Name8 s = stored(password);
    std::copy(s.begin(), s.end(), t.catalog.image.begin() + dbfile::kHdrOwnerPassword);
  }
  // Kept out of the constructor because the table's presence and its rows change how access is
  // decided. It must run before grant, which adds to the table number set here.
  void add_grants() {
    grants = t.add_table("PASSTAB", {{"PWUSERID", kText, 8},
                                     {"PWTABLE", kText, 8},
                                     {"PWPERM", kInteger, 4},
                                     {"PWUPDCOL", kInteger, 8},
                                     {"PWCOLIST", kText, 16}});
  }
  // Builds a row at the column offsets of add_grants: user at 0, table at 8, level at 16, column
  // count at 20 and names from 28. The user is scrambled, the table and column names are plain.
  // For {"PRICE"} the count is 1 and the name fills bytes 28 to 35; PWCOLIST has room for two
  // names.
  void grant(std::string_view user, std::string_view table, int32_t level, std::vector<std::string> columns = {}) {
    std::vector<uint8_t> row;
    Name8 id = stored(user);
    row.assign(id.begin(), id.end());
    put_text(row, 8, table, 8);
    put_long(row, 16, level);
    put_long(row, 20, int32_t(columns.size()));
    row.resize(28, 0);
    for (size_t i = 0; i < columns.size(); ++i) put_text(row, 28 + 8 * i, columns[i], 8);
    t.add_row(grants, row);
  }
  Permissions make(std::string_view user = "NONE", bool open = true) {
    // The lambda copies open, since the returned object outlives the parameter. The object also
    // keeps pointers into the fixture, so it must not outlive the test.
    Permissions p(PermissionSource{[open] { return open; }, &t.catalog, &rows}, reporter);
    Name8 s = stored(user);
    p.set_user_password(s);
    return p;
  }
  TableInfo info(int16_t table) { return t.catalog.get_table_info(table); }
  int16_t column(int16_t table, std::string_view name) { return t.catalog.find_column(name, table).column; }

  Tables t;
  AddressSpace memory;
  // Built from memory and t.file, so both have to be declared above it.
  RowReader rows{memory, t.file};
  RecordingReporter reporter;
  int16_t goods = -1, staff = -1, grants = -1;
};

TEST_F(PermissionsTest, OwnerPasswordNoneMakesEveryoneTheOwner) {
  // Neither password matches "whoever", so the access below can come only from being the owner.
  t.catalog.tables[size_t(goods)].read_password = stored("R");
  t.catalog.tables[size_t(goods)].modify_password = stored("M");
  Permissions p = make("whoever");
  EXPECT_TRUE(p.is_owner());
  EXPECT_TRUE(p.check_access(info(goods), kLevelModify, -1));
  EXPECT_TRUE(p.may_change_stored_settings());
  EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(PermissionsTest, TablePasswordsDecideWithoutGrants) {
  set_owner("BOSS");
  t.catalog.tables[size_t(goods)].read_password = stored("READER");
  t.catalog.tables[size_t(goods)].modify_password = stored("WRITER");
  struct Case {
    const char* user;
    bool owner, read, modify;
  } cases[] = {
      {"boss", 1, 1, 1},    // case is ignored
      {"READER", 0, 1, 0},  // the read password reads only
      {"writer", 0, 1, 1},  // the modify password also reads
      {"other", 0, 0, 0},
  };
  for (const Case& c : cases) {
    reporter.errors.clear();
    Permissions p = make(c.user);
    EXPECT_EQ(p.is_owner(), c.owner) << c.user;
    EXPECT_EQ(p.may_read(info(goods)), c.read) << c.user;
    EXPECT_EQ(p.may_modify(info(goods)), c.modify) << c.user;
    EXPECT_EQ(p.check_access(info(goods), kLevelRead, -1), c.read) << c.user;
    EXPECT_EQ(p.check_access(info(goods), kLevelModify, -1), c.modify) << c.user;
    // Every refusal leaves ErrorCode 41; the quiet form leaves none.
    for (int16_t e : reporter.errors) EXPECT_EQ(e, permerr::kAccessRefused);
    reporter.errors.clear();
    // The last argument asks for the quiet form, which must answer the same without reporting.
    EXPECT_EQ(p.may_modify(info(goods), true), c.modify) << c.user;
    EXPECT_EQ(p.may_read(info(goods), true), c.read) << c.user;
    EXPECT_EQ(p.check_access(info(goods), kLevelRead, -1, true), c.read) << c.user;
    EXPECT_TRUE(reporter.errors.empty()) << c.user;
    // A table without passwords is open to everyone.
    EXPECT_TRUE(p.may_modify(info(staff)));
  }
}

TEST_F(PermissionsTest, GrantsTableDecidesWhenItHasRows) {
  set_owner("BOSS");
  t.catalog.tables[size_t(goods)].read_password = stored("READER");
  t.catalog.tables[size_t(staff)].modify_password = stored("HR");
  add_grants();
  grant("PUBLIC", "STAFF", kLevelAll);
  grant("CLERK", "GOODS", kLevelRead);
  // Grant levels do not include one another: this level 2 allows modifying but not reading, unlike
  // a modify password, which also reads. The list narrows it to PRICE when a column is named.
  grant("BUYER", "GOODS", kLevelModify, {"PRICE"});
  struct Case {
    const char* user;
    int16_t table;
    int level;
    const char* column;
    bool allowed;
  } cases[] = {
      {"anyone", staff, kLevelModify, nullptr, 1},  // PUBLIC with level 5
      {"clerk", goods, kLevelRead, nullptr, 1},
      {"clerk", goods, kLevelModify, nullptr, 0},   // level 1 only
      {"READER", goods, kLevelRead, nullptr, 0},    // the grants replace the passwords
      {"buyer", goods, kLevelModify, "PRICE", 1},
      {"buyer", goods, kLevelModify, "NAME", 0},    // not in the column list
      {"buyer", goods, kLevelModify, nullptr, 1},
      {"buyer", goods, kLevelRead, nullptr, 0},     // level 2 is not 1
      {"boss", goods, kLevelModify, "NAME", 1},     // the owner needs no grant
  };
  for (const Case& c : cases) {
    reporter.errors.clear();
    Permissions p = make(c.user);
    // Column -1 asks about the table as a whole, which is why BUYER passes without a column yet
    // fails for NAME.
    int16_t col = c.column ? column(c.table, c.column) : int16_t(-1);
    EXPECT_EQ(p.check_access(info(c.table), c.level, col), c.allowed) << c.user << " " << c.level;
    if (!c.allowed) {
      EXPECT_EQ(reporter.errors, std::vector<int16_t>{permerr::kAccessRefused}) << c.user;
    }
    // The quiet form decides the same and leaves no ErrorCode.
    reporter.errors.clear();
    EXPECT_EQ(p.check_access(info(c.table), c.level, col, true), c.allowed) << c.user << " " << c.level;
    EXPECT_TRUE(reporter.errors.empty()) << c.user;
  }
}

TEST_F(PermissionsTest, EmptyGrantsTableIsIgnored) {
  set_owner("BOSS");
  t.catalog.tables[size_t(goods)].read_password = stored("READER");
  t.catalog.tables[size_t(goods)].modify_password = stored("WRITER");
  // The table exists but has no rows, so the passwords set above still decide.
  add_grants();
  EXPECT_TRUE(make("reader").check_access(info(goods), kLevelRead, -1));
  EXPECT_FALSE(make("other").check_access(info(goods), kLevelRead, -1));
}

TEST_F(PermissionsTest, PasswordWithBytesThatDoNotUnscrambleStillMatches) {
  // 0x81 is stored as 'A' would be: what the user types is compared in the
  // same stored reading, so typing it again passes.
  const std::string typed = "K\x81Y";
  // The second byte is 0x81, which unscrambles as 'A'; the escape ends before Y, as Y is no hex
  // digit.
  set_owner(typed);
  EXPECT_TRUE(make(typed).is_owner());
  EXPECT_FALSE(make("KEY").is_owner());
}

TEST_F(PermissionsTest, SettingsChangeNeedsDatabaseAndOwner) {
  // The owner password is still NONE here, so this refusal comes from the closed database alone
  // and leaves its own ErrorCode.
  EXPECT_FALSE(make("x", false).may_change_stored_settings());
  set_owner("BOSS");
  EXPECT_TRUE(make("boss").may_change_stored_settings());
  EXPECT_FALSE(make("x").may_change_stored_settings());
  EXPECT_EQ(reporter.errors, (std::vector<int16_t>{permerr::kNoDatabaseForSettings, permerr::kSettingsNotOwner}));
}

TEST_F(PermissionsTest, SetUserPasswordForms) {
  Permissions p = make("FIRST");
  // One byte more than a password holds: the call is refused and the earlier password stays.
  std::vector<uint8_t> too_long(9, stored("X")[0]);
  p.set_user_password(too_long);
  EXPECT_EQ(p.user_password(), "FIRST");
  EXPECT_EQ(reporter.errors, std::vector<int16_t>{permerr::kPasswordTooLong});

  // The text that stands for null becomes the password itself, rather than an empty one.
  p.set_user_password_null("-0-");
  EXPECT_EQ(p.user_password(), "-0-");

  struct Case {
    std::string keys;
    std::string password;
    size_t keys_left;
  } cases[] = {{"abc\rz", "abc", 1}, {"abcdefghij", "abcdefgh", 2}, {"\r", "", 0}};
  // Enter ends the input and is used up, so "abc\rz" leaves only z. Eight characters end it
  // without Enter, so "abcdefghij" leaves i and j.
  for (const Case& c : cases) {
    std::deque<uint16_t> keys(c.keys.begin(), c.keys.end());
    std::string prompt;
    p.set_user_password(PasswordKeys{[&](std::string_view s) { prompt = s; },
                                   [&] {
                                     // Calling front on an empty deque is undefined, so each case
                                     // must supply enough keys for the reader to stop.
                                     uint16_t k = keys.front();
                                     keys.pop_front();
                                     return k;
                                   }});
    EXPECT_EQ(prompt, kPasswordPrompt);
    EXPECT_EQ(p.user_password(), c.password);
    EXPECT_EQ(keys.size(), c.keys_left) << c.keys;
  }
}

}  // namespace
}  // namespace marlin
