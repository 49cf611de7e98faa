/*
 * Checks DOS wildcard matching and directory searches built on it. Patterns and names are first
 * tested as plain text, then a search runs over a scratch tree mapped as D:, where host files
 * without a valid 8.3 name must stay out of the results. A search starts with find_first and goes
 * on with find_next until that reports an error.
 */
#include "platform/dos_find.h"

#include <vector>

#include "temp_tree.h"

namespace marlin::platform {
namespace {

TEST(Match83, Patterns) {
  // Base name and extension are matched apart: "*" has an empty extension, so it takes README but
  // not README.TXT.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "SALES1.kdf", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.KDF", "sales1.kdf", true},
      {"SALES?.KDF", "SALES12.KDF", false},
      {"SALES??.KDF", "SALES1.KDF", true},  // '?' also matches the padding
      {"S*1.KDF", "SALES2.KDF", true},      // everything after '*' is ignored
      {"????????.???", "A.B", true},
      {"A.*", "AB.TXT", false},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},  // patterns are cut to 8.3
  };
  for (const Case& c : cases) EXPECT_EQ(matches_8_3(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Match83, WhichHostNamesAreDosNames) {
  for (const char* n : {"A", "README", "SALES1.kdf", "12345678.123", "A.B"}) EXPECT_TRUE(is_8_3_name(n)) << n;
  for (const char* n : {"", ".profile", "123456789", "A.1234", "A.B.C", "has space"}) EXPECT_FALSE(is_8_3_name(n)) << n;
}

class DosFindTest : public testing::TempTree {
 protected:
  std::vector<std::string> names(const char* pattern, uint8_t attributes = 0) {
    DriveMap m;
    m.map('D', root_);
    DosPaths paths(m, root_);
    DosSearch search(paths);
    std::vector<std::string> out;
    // Any error ends the loop, so a bad path and an empty result both give an empty list. Error
    // codes are therefore checked on a DosSearch directly.
    for (auto r = search.find_first(pattern, attributes); r; r = search.find_next()) out.push_back(r.value.name);
    return out;
  }
};

TEST_F(DosFindTest, FirstAndNext) {
  write_file("data/SALES1.kdf", "12345");
  write_file("data/SALES2.kdf");
  write_file("data/notes.txt");
  write_file("data/very-long-name.txt");
  write_file("data/.hidden");
  make_dir("data/SUB");
  using V = std::vector<std::string>;
  EXPECT_EQ(names("\\DATA\\*.KDF"), (V{"SALES1.kdf", "SALES2.kdf"}));
  EXPECT_EQ(names("\\data\\*.*"), (V{"SALES1.kdf", "SALES2.kdf", "notes.txt"}));
  // The directory attribute adds directories to the ordinary files rather than selecting them
  // alone. SUB comes before notes.txt because capitals sort before small letters.
  EXPECT_EQ(names("\\data\\*.*", attr::kDirectory), (V{"SALES1.kdf", "SALES2.kdf", "SUB", "notes.txt"}));
  // With no pattern after it, the name stands for the directory itself, reported in its host
  // spelling.
  EXPECT_EQ(names("D:\\DATA", attr::kDirectory), (V{"data"}));
  EXPECT_EQ(names("D:\\DATA"), V{});

  DriveMap m;
  m.map('D', root_);
  DosPaths paths(m, root_);
  DosSearch search(paths);
  auto first = search.find_first("DATA\\SALES1.KDF", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value.size, 5u);
  EXPECT_EQ(first.value.attributes, attr::kArchive);
  EXPECT_NE(first.value.dos_date, 0);
  // Running out after a match gives a different error from a first search that matches nothing, as
  // the next check shows.
  EXPECT_EQ(search.find_next().error, kDosNoMoreFiles);
  EXPECT_EQ(search.find_first("\\DATA\\*.DOC", 0).error, kDosFileNotFound);
  EXPECT_EQ(search.find_first("\\NONE\\*.*", 0).error, kDosPathNotFound);
  EXPECT_EQ(search.find_first("Q:\\*.*", 0).error, kDosInvalidDrive);
}

}  // namespace
}  // namespace marlin::platform
