// kdf as a user runs it: each refusal is one line on standard error and exit
// code 1, nothing on standard output; a check that finds damage reports it
// on standard output and exits 1.
#include <gtest/gtest.h>

#include <algorithm>

#include "kdf_cli_fixture.h"

namespace marlin {
namespace {

TEST_F(KdfCommandLine, RefusalsAreOneLineOnStandardError) {
  write("bad.csv", "NO,NAME\nx,bolt\n");
  write("bad.schema", "table ITEM\n  NO SIZE\n");
  struct Case {
    const char* args;
    const char* reason;  // part of the line on standard error
  };
  const Case cases[] = {
      {"", "missing command"},
      {"frob", "unknown command frob"},
      {"frob NOPE", "unknown command frob"},
      {"check", "missing DATABASE"},
      {"check NOPE", "cannot read NOPE1.kdf"},
      {"dump NOPE", "cannot read NOPE1.kdf"},
      {"check SHOP extra", "usage: kdf check"},
      {"create SHOP shop.schema", "exists"},
      {"create NEW bad.schema", "unknown type SIZE"},
      {"create NEW none.schema", "cannot read none.schema"},
      {"load SHOP NOSUCH item.csv", "no table NOSUCH"},
      {"load SHOP ITEM bad.csv", "bad.csv:2: NO: \"x\" is no INTEGER"},
      {"delete SHOP ITEM 3", "no row 3"},
      {"delete SHOP ITEM two", "two is no row number"},
      {"export SHOP --xml out", "usage: kdf export"},
      {"export SHOP --csv item.csv/out", "cannot make the directory item.csv/out: Not a directory"},
      {"export SHOP --csv ''", "usage: kdf export"},  // not the root directory
      {"create '' shop.schema", "DATABASE needs a base name"},
      {"check ./", "DATABASE needs a base name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), 1) << c.args;
    EXPECT_EQ(out_, "") << c.args;
    EXPECT_NE(err_.find(c.reason), std::string::npos) << c.args << ": " << err_;
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << c.args << ": " << err_;
  }
  // Nothing refused changed the database.
  EXPECT_EQ(run("check SHOP"), 0) << out_;
  EXPECT_NE(out_.find("2 live rows"), std::string::npos) << out_;
}

TEST_F(KdfCommandLine, HelpAndDamage) {
  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(out_.find("export DATABASE --sqlite FILE"), std::string::npos);
  EXPECT_EQ(err_, "");

  // A row length outside 1..4096: the check names it and fails.
  std::string rows = read("SHOP2.kdf");
  // The length is stored low byte first: 0x00 + 0x20 * 256 = 8192.
  rows[8] = '\0';
  rows[9] = '\x20';  // 8192
  write("SHOP2.kdf", rows);
  EXPECT_EQ(run("check SHOP"), 1);
  EXPECT_NE(out_.find("damage: table ITEM: row at 1: length 8192 outside 1..4096"), std::string::npos) << out_;

  // Nothing is written into a damaged database: its chain cannot be trusted
  // to link new rows to.
  const std::string catalog = read("SHOP1.kdf");
  for (const char* change : {"load SHOP ITEM item.csv", "delete SHOP ITEM 1"}) {
    EXPECT_EQ(run(change), 1) << change;
    EXPECT_NE(err_.find("SHOP is damaged"), std::string::npos) << change << ": " << err_;
  }
  // Exit code and message do not prove that the files were left alone, so both are compared byte
  // for byte. The second must still equal the damaged copy, not the original.
  EXPECT_EQ(read("SHOP1.kdf"), catalog);
  EXPECT_EQ(read("SHOP2.kdf"), rows);
}

// A database file that is there but cannot be read (here a directory in its
// place) is named as such: read as empty, the database was reported as
// damaged, rows and index entries missing. One that is no regular file is
// refused before it is read: a FIFO held kdf for ever, a device such as
// /dev/zero filled the memory (each command runs under a time limit, so that
// such a fault fails instead of hanging the test).
TEST_F(KdfCommandLine, UnreadableFileIsNotTakenForDamage) {
  const std::pair<const char*, const char*> cases[] = {
      {"SHOP2.kdf", "directory"}, {"SHOP3.kdf", "directory"}, {"SHOP2.kdf", "fifo"},
      {"SHOP1.kdf", "fifo"},      {"SHOP3.kdf", "device"},
  };
  for (const auto& [file, kind] : cases) {
    SCOPED_TRACE(std::string(file) + " " + kind);
    const std::string kept = read(file);
    fs::remove(dir_ / file);
    if (kind == std::string("directory")) fs::create_directory(dir_ / file);
    if (kind == std::string("fifo")) ASSERT_EQ(shell(std::string("mkfifo ") + file), 0);
    if (kind == std::string("device")) fs::create_symlink("/dev/null", dir_ / file);
    auto bounded = [this](const std::string& command) { return shell("timeout 10 '" + kdf_.string() + "' " + command); };
    EXPECT_EQ(bounded("check SHOP"), 1);
    EXPECT_NE(out_.find(std::string("cannot read ") + file), std::string::npos) << out_;
    EXPECT_EQ(out_.find("exceeds"), std::string::npos) << out_;
    for (const char* command : {"dump SHOP", "export SHOP --csv out", "load SHOP ITEM item.csv"}) {
      EXPECT_EQ(bounded(command), 1) << command;
      EXPECT_NE(err_.find(std::string("cannot read ") + file), std::string::npos) << command << ": " << err_;
    }
    fs::remove(dir_ / file);
    write(file, kept);
  }
  EXPECT_EQ(run("check SHOP"), 0) << out_;
}

// A write past the file size limit (ulimit -f) fails as a full disk does:
// one line that says why, the database as it was, no new file left beside it.
TEST_F(KdfCommandLine, FileSizeLimitIsARefusalNotADeath) {
  std::string many = "NO,NAME\n";
  for (int i = 3; i < 2000; ++i) many += std::to_string(i) + ",item" + std::to_string(i) + "\n";
  write("many.csv", many);
  const std::string catalog = read("SHOP1.kdf"), rows = read("SHOP2.kdf"), pages = read("SHOP3.kdf");
  auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  struct Case {
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {"load SHOP ITEM many.csv", "cannot write SHOP2.kdf: File too large"},
      {"export SHOP --sqlite out.db", "cannot"},
  };
  for (const Case& c : cases) {
    // 8 KiB: room for the scripts' own out.txt and err.txt, not for the rows.
    EXPECT_EQ(shell("(ulimit -f 8; '" + kdf_.string() + "' " + c.args + ")"), 1) << c.args << ": " << err_;
    EXPECT_NE(err_.find(c.reason), std::string::npos) << c.args << ": " << err_;
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << c.args << ": " << err_;
    EXPECT_EQ(entries(), before) << c.args;
  }
  EXPECT_EQ(read("SHOP1.kdf"), catalog);
  EXPECT_EQ(read("SHOP2.kdf"), rows);
  EXPECT_EQ(read("SHOP3.kdf"), pages);
}

}  // namespace
}  // namespace marlin

namespace marlin {
namespace {

TEST_F(KdfCommandLine, DumpMasksPasswordsUnlessAskedFor) {
  write("locked.schema", "owner SECRET\ntable ITEM read RPASS modify MPASS\n  NO INTEGER\n");
  ASSERT_EQ(run("create LOCKED locked.schema"), 0) << err_;
  ASSERT_EQ(run("dump LOCKED"), 0) << err_;
  for (const char* secret : {"SECRET", "RPASS", "MPASS"}) EXPECT_EQ(out_.find(secret), std::string::npos) << out_;
  EXPECT_NE(out_.find("table ITEM   # read, modify password set"), std::string::npos) << out_;
  ASSERT_EQ(run("dump LOCKED --passwords"), 0) << err_;
  for (const char* secret : {"owner SECRET", "read RPASS", "modify MPASS"})
    EXPECT_NE(out_.find(secret), std::string::npos) << out_;
}

}  // namespace
}  // namespace marlin

namespace marlin {
namespace {

TEST_F(KdfCommandLine, ViewIsDefinedDumpedAndChecked) {
  ASSERT_EQ(run("view SHOP BIG ITEM --where 'NAME = \"hex bolt\" OR NO > 1'"), 0) << err_;
  EXPECT_EQ(out_, "view BIG of 1 tables defined\n");
  ASSERT_EQ(run("check SHOP"), 0) << out_;
  ASSERT_EQ(run("dump SHOP"), 0) << err_;
  EXPECT_NE(out_.find("view BIG ITEM where NAME = \"hex bolt\" OR NO > 1\n"), std::string::npos) << out_;
  // Refusals change nothing and say why on one line.
  for (const char* args : {"view SHOP BIG ITEM", "view SHOP V NOPE", "view SHOP V ITEM --where", "view SHOP V"}) {
    EXPECT_EQ(run(args), 1) << args;
    EXPECT_TRUE(out_.empty()) << args;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << args << ": " << err_;
  }
}

}  // namespace
}  // namespace marlin
