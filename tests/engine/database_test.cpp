/*
 * Opens, damages, changes and closes small databases and checks the error numbers and the bytes
 * left on disk. make_database writes the files NAME1, NAME2 and NAME3, which hold the catalog with
 * its settings, the rows and the indexes; tests then edit those files directly and open the
 * database again. What a close writes depends on the open mode, the multi-user switch and the
 * settings flags, so several tests compare the whole catalog file before and after. The later
 * tests cover temporary file names, a failing seek and the buffer arena.
 */
#include "engine/database.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/little_endian.h"
#include "engine_fixture.h"

namespace marlin::testing {
namespace {

constexpr const char* kSchema =
    "table PARTS\n"
    "  PARTNO INTEGER\n"
    "  DESCR TEXT 10\n"
    "table EMPTY\n"
    "  X INTEGER\n";
constexpr const char* kParts =
    "PARTNO,DESCR\n"
    "1,bolt\n"
    "2,nut\n"
    "3,washer\n";

using DatabaseTest = EngineTest;

TEST_F(DatabaseTest, OpensAndKnowsItsTables) {
  make_database("SHOP", kSchema, {{"PARTS", kParts}});
  ASSERT_TRUE(db().open_database("SHOP", 0));
  EXPECT_TRUE(db().is_open());
  EXPECT_EQ(db().full_path(), "D:\\SHOP");
  EXPECT_EQ(db().catalog().table_count(), 2);
  // Written as PARTS in the schema, so the lookup ignores case.
  EXPECT_EQ(db().catalog().find_table("parts").table, 0);
  EXPECT_EQ(reporter_.texts, std::vector<std::string>{"database exists"});
  EXPECT_TRUE(db().require_database());
  db().close_database();
  EXPECT_FALSE(db().is_open());
  EXPECT_FALSE(db().require_database());
  EXPECT_EQ(reporter_.last_error(), 93);
}

TEST_F(DatabaseTest, NamesAreChecked) {
  make_database("ABCDEFG", kSchema);
  // Error 32 marks a name that cannot be a database name, 7 a proper name with no usable database
  // behind it. Seven characters are the longest accepted: the files add a digit, which makes
  // eight.
  struct Case {
    const char* name;
    int16_t error;
  } cases[] = {{"ABCDEFGH", 32}, {"D:\\", 32}, {"", 32}, {"NOSUCH", 7}, {"ABCDEFG", 0}, {"D:\\ABCDEFG", 0}};
  for (const Case& c : cases) {
    // Without this, last_error would still show the previous case's number and the successful
    // cases could not expect 0.
    reporter_.errors.clear();
    EXPECT_EQ(db().open_database(c.name, 0), c.error == 0) << c.name;
    EXPECT_EQ(reporter_.last_error(), c.error) << c.name;
    EXPECT_EQ(db().is_open(), c.error == 0) << c.name;
    db().close_database();
  }
}

TEST_F(DatabaseTest, DamagedCatalogsAreRefused) {
  make_database("GOOD", kSchema, {{"PARTS", kParts}});
  std::vector<uint8_t> good = read_host("GOOD1.kdf");
  // The directory starts at byte 1217 counted from 0, which the header records as 1218. Two table
  // entries of 42 bytes come first, so the column entries start at 1217 + 2 * 42. The settings
  // start at 1097, so cutting the file at 1100 leaves three bytes of them.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"table directory not at 1218", [](auto& f) { put_le16(&f[0x0E], 1219); }},
      {"81 tables", [](auto& f) { put_le16(&f[0x32], 81); }},
      {"801 columns", [](auto& f) { put_le16(&f[0x34], 801); }},
      {"shorter than its header says", [](auto& f) { f.resize(f.size() - 5); }},
      {"more tables than the file holds", [](auto& f) { put_le16(&f[0x32], 40); }},
      {"columns outside the directory", [](auto& f) { put_le16(&f[1217 + 26], 30); }},
      {"column outside the row", [](auto& f) { put_le16(&f[1217 + 2 * 42 + 8], 3000); }},
      {"truncated settings", [](auto& f) { f.resize(1100); }},
  };
  for (const Case& c : cases) {
    // Starts from the good bytes each time, so one damage cannot hide behind an earlier one.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    write_host("GOOD1.kdf", bad);
    reporter_.errors.clear();
    EXPECT_FALSE(db().open_database("GOOD", 0)) << c.what;
    EXPECT_EQ(reporter_.last_error(), 7) << c.what;
    EXPECT_FALSE(db().is_open()) << c.what;
    // A refused open must also close the files it had opened by then.
    EXPECT_EQ(files_->open_count(), 0) << c.what;
  }
}

TEST_F(DatabaseTest, MissingDataFilesAreMadeOnlyWhenEmpty) {
  make_database("SHOP", kSchema, {{"PARTS", kParts}});
  // A missing file is made again only if the catalog says it held nothing. Creating an empty row
  // file for PARTS would silently lose its three rows.
  std::filesystem::remove(host("SHOP3.kdf"));
  ASSERT_TRUE(db().open_database("SHOP", 0));  // the index length is 0: made empty
  EXPECT_TRUE(std::filesystem::exists(host("SHOP3.kdf")));
  db().close_database();
  std::filesystem::remove(host("SHOP2.kdf"));  // rows are recorded: refused
  EXPECT_FALSE(db().open_database("SHOP", 0));
  EXPECT_EQ(reporter_.last_error(), 7);
}

// A changed setting reaches the file only in the last of three runs: single-user, writable and
// marked in the settings flags.
TEST_F(DatabaseTest, ClosingWritesSettingsOnlyWhenItMay) {
  make_database("SHOP", kSchema);
  std::vector<uint8_t> before = read_host("SHOP1.kdf");

  // Read-only: a changed setting is not written, and a write is fatal.
  ASSERT_TRUE(db().open_database("SHOP", 1));
  settings_.currency_decimals = 4;
  db().settings_flags().mark(StoredItem::kCurrencyDecimals);
  try {
    // The write is stopped with a fatal error and a message, not with a return value that a caller
    // could overlook.
    db().write_at(0, db().handle(0), std::vector<uint8_t>{1});
    ADD_FAILURE() << "the write went through";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 56);
  }
  EXPECT_EQ(reporter_.texts.back(), "read-only");
  db().close_database();
  EXPECT_EQ(read_host("SHOP1.kdf"), before);

  // Multi-user: nothing at close either.
  db().switches().multi_user = true;
  ASSERT_TRUE(db().open_database("SHOP", 0));
  EXPECT_TRUE(db().multi_user_active());
  settings_.currency_decimals = 4;
  db().settings_flags().mark(StoredItem::kCurrencyDecimals);
  db().close_database();
  EXPECT_EQ(read_host("SHOP1.kdf"), before);

  // Single-user: the flagged setting and nothing else; the header and
  // directories stay as they were, since this process changed none of them.
  db().switches().multi_user = false;
  ASSERT_TRUE(db().open_database("SHOP", 0));
  settings_.currency_decimals = 4;
  // Changed but not marked, so it must not reach the file; the check for "-0-" at the end depends
  // on this.
  settings_.null_text = "NUL";
  db().settings_flags().mark(StoredItem::kCurrencyDecimals);
  db().close_database();
  std::vector<uint8_t> after = read_host("SHOP1.kdf");
  ASSERT_EQ(after.size(), before.size());
  // The setting is a 16-bit word at 1197, but only its low byte may differ, since the high byte is
  // 0 before and after.
  for (size_t i = 0; i < after.size(); ++i)
    if (i != 1097 + 100) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  EXPECT_EQ(le16(&after[1097 + 100]), 4);
  // Puts the defaults back, so the values checked next can only come from the file.
  settings_ = Settings{};
  ASSERT_TRUE(db().open_database("SHOP", 0));
  EXPECT_EQ(settings_.currency_decimals, 4);
  EXPECT_EQ(settings_.null_text, "-0-");
}

TEST_F(DatabaseTest, SettingsSavedAtOnceAreWrittenFieldByField) {
  make_database("SHOP", kSchema);
  // Another program changes the bell word after this one opened the database.
  auto bell_off_elsewhere = [&] {
    std::vector<uint8_t> f = read_host("SHOP1.kdf");
    put_le16(&f[1097 + 2], 0);
    write_host("SHOP1.kdf", f);
  };
  for (bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    // The previous round changed the file, so each round starts from a new one.
    make_database("SHOP", kSchema);
    db().switches().multi_user = multi_user;
    ASSERT_TRUE(db().open_database("SHOP", 0));
    ASSERT_EQ(db().multi_user_active(), multi_user);
    bell_off_elsewhere();
    // Taken after the other program's change. If the save wrote back all settings as read at the
    // open, the bell word would return to its old value and the comparison would fail.
    const std::vector<uint8_t> before = read_host("SHOP1.kdf");
    settings_.null_text = "N/A ";
    settings_.currency_symbol = "EUR";
    db().settings_flags().mark(StoredItem::kNullText);
    db().settings_flags().mark(StoredItem::kCurrencySymbol);
    db().save_settings_now();
    // The lock is needed for the writing alone; kept longer, it would block other users.
    EXPECT_FALSE(db().locks().holds_catalog_lock());
    const std::vector<uint8_t> after = read_host("SHOP1.kdf");
    ASSERT_EQ(after.size(), before.size());
    // The null text (4 bytes at 1121), the symbol (1187) and its length
    // (1193); nothing else, the other program's bell included.
    auto written = [](size_t i) {
      return (i >= 1121 && i < 1125) || (i >= 1187 && i < 1191) || i == 1193 || i == 1194;
    };
    for (size_t i = 0; i < after.size(); ++i)
      if (!written(i)) EXPECT_EQ(after[i], before[i]) << "byte " << i;
    EXPECT_EQ(std::string(after.begin() + 1121, after.begin() + 1125), "N/A ");
    // The symbol is padded to its four bytes, and the length word keeps the 3 that were set.
    EXPECT_EQ(std::string(after.begin() + 1187, after.begin() + 1191), "EUR ");
    EXPECT_EQ(le16(&after[1193]), 3);
    // Written once: the close has nothing left to write.
    db().close_database();
    EXPECT_EQ(read_host("SHOP1.kdf"), after);
    settings_ = Settings{};
  }

  // Read-only: the run's settings change, the file does not.
  make_database("SHOP", kSchema);
  db().switches().multi_user = false;
  const std::vector<uint8_t> before = read_host("SHOP1.kdf");
  ASSERT_TRUE(db().open_database("SHOP", 1));
  settings_.null_text = "N/A ";
  db().settings_flags().mark(StoredItem::kNullText);
  db().save_settings_now();
  db().close_database();
  EXPECT_EQ(read_host("SHOP1.kdf"), before);
}

TEST_F(DatabaseTest, SpaceAllocationSingleUser) {
  make_database("SHOP", kSchema, {{"PARTS", kParts}});
  ASSERT_TRUE(db().open_database("SHOP", 0));
  // A request for 0 bytes only asks for the current length. A request for 100 returns the old end,
  // where the new space begins, and moves the length: with 300 in use the three calls would give
  // 300, 300 and 400.
  int32_t used = db().allocate_space(dbfile::kHdrRowFileLength, 0);
  EXPECT_EQ(used, int32_t(read_host("SHOP2.kdf").size()));
  EXPECT_EQ(db().allocate_space(dbfile::kHdrRowFileLength, 100), used);
  EXPECT_EQ(db().allocate_space(dbfile::kHdrRowFileLength, 0), used + 100);
  db().close_database();  // this process changed the header: it is written back
  EXPECT_EQ(le32s(&read_host("SHOP1.kdf")[0x2A]), used + 100);
}

TEST_F(DatabaseTest, TemporaryNamesFollowTheSequence) {
  make_database("SHOP", kSchema);
  std::filesystem::create_directories(host("SUB"));
  make_database("SUB/SHOP", kSchema);
  ASSERT_TRUE(db().open_database("SUB\\SHOP", 0));
  EXPECT_EQ(db().make_temp_file_name(), "SUB\\_K!AAAAA.$$$");
  EXPECT_TRUE(std::filesystem::exists(host("SUB/_K!AAAAA.$$$")));  // made at once
  EXPECT_EQ(db().make_temp_file_name(), "SUB\\_K!BAAAA.$$$");
  // Calls 3 to 26 take the first letter from C to Z. It then stays at Z while the second letter
  // moves from A to B.
  for (int i = 0; i < 24; ++i) db().make_temp_file_name();
  EXPECT_EQ(db().make_temp_file_name(), "SUB\\_K!ZBAAA.$$$");  // the 27th: the next character moves
  // A removed name is handed out again only once the sequence comes back to it;
  // the names taken so far stay taken.
  std::filesystem::remove(host("SUB/_K!BAAAA.$$$"));
  std::string next = db().make_temp_file_name();
  EXPECT_NE(next, "SUB\\_K!ZBAAA.$$$");
  // Drops the four characters of the directory and its backslash, because the host path is put
  // together with a forward slash.
  EXPECT_TRUE(std::filesystem::exists(host("SUB/" + next.substr(4))));
}

TEST_F(DatabaseTest, TemporaryFilesGoToTheCurrentDirectoryWhenNotWithTheDatabase) {
  std::filesystem::create_directories(host("SUB"));
  make_database("SUB/SHOP", kSchema);
  ASSERT_TRUE(db().open_database("SUB\\SHOP", 0));
  // Only the place changes: the sequence starts at the same first name, now without a directory.
  db().switches().temporary_directory = 0;
  EXPECT_EQ(db().make_temp_file_name(), "_K!AAAAA.$$$");
  EXPECT_TRUE(std::filesystem::exists(host("_K!AAAAA.$$$")));
}

TEST_F(DatabaseTest, AllTemporaryNamesTakenIsFatal) {
  make_database("SHOP", kSchema);
  ASSERT_TRUE(db().open_database("SHOP", 0));
  int made = 0;
  try {
    // Five letters with 25 steps each, plus the starting name, give 126 names for one template.
    // The bound of 400 merely ends the loop should the error not come.
    for (; made < 400; ++made) db().make_temp_file_name();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 56);
  }
  // 126 names of the first template, 126 of the second, then nothing is left.
  EXPECT_EQ(made, 252);
}

TEST_F(DatabaseTest, AFailedSeekReadsNothing) {
  make_database("SHOP", kSchema, {{"PARTS", kParts}});
  ASSERT_TRUE(db().open_database("SHOP", 0));
  // Filled with a pattern, so that a read into the buffer would show.
  std::vector<uint8_t> buffer(16, 0xAA);
  EXPECT_EQ(db().read_at(0x80000000u, db().handle(1), buffer), 0u);
  EXPECT_EQ(reporter_.texts.back(), " LSEEK FAILED ");
  EXPECT_EQ(buffer[0], 0xAA);
}

TEST_F(DatabaseTest, ArenaRequestEndingAtTheHighEndFails) {
  // Segment 0x3000 is linear address 0x30000. Ordinary requests grow from the low end and
  // alloc_top takes from the high end, so both shrink the same free space.
  BufferArena arena(0x3000, 64);
  EXPECT_FALSE(arena.try_alloc(30).is_null());  // 32 bytes
  EXPECT_TRUE(arena.try_alloc(32).is_null());   // would end exactly at the high end
  EXPECT_TRUE(arena.try_alloc(0xFFFFFFFEu).is_null());  // does not round down to nothing
  FarPtr top = arena.alloc_top(16);
  EXPECT_EQ(top.linear(), 0x30000u + 48);
  // The space between 32 and 48 is free at this point. Releasing to the mark undoes the 8-byte
  // request, and 16 bytes are free again.
  uint32_t mark = arena.mark();
  EXPECT_EQ(arena.alloc(8).linear(), 0x30000u + 32);
  arena.release(mark);
  EXPECT_EQ(arena.free_bytes(), 16u);
  try {
    // Would end exactly at the lowered high end, which is refused as in try_alloc; alloc throws
    // where try_alloc returns null.
    arena.alloc(16);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 58);
  }
  db().end_command(false);
}

}  // namespace
}  // namespace marlin::testing
