/*
 * Runs the erase command against real files in a scratch directory and checks what is left on
 * disk, what was announced and which error is pending. SetUp builds the drive map, then a test
 * calls begin() to start the console and engine, and open_database() when it needs open files to
 * protect. Announcements are routed to the printer and collected from there, while the
 * confirmation question is looked for on the screen. The tests cover pattern parsing,
 * confirmation, protection of the open database, the limit on matches, stopping midway and refused
 * patterns.
 */
#include "console/erase_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/dos_file_pattern.h"
#include "engine/engine.h"
#include "engine/memory_split.h"
#include "tests/console/output_fixture.h"
#include "tools/kdf/schema.h"

namespace marlin::testing {
namespace {

namespace fs = std::filesystem;

// Drives D: and E: are both the scratch directory; the current directory is
// D:\DATA. The database SALES lies in it, open when a test asks.
class EraseTest : public OutputTest {
 protected:
  // Replaces the base fixture's paths and files with ones that know both drives. This must come
  // before begin(), which hands references to them to the engine and the services.
  void SetUp() override {
    OutputTest::SetUp();
    fs::create_directories(root_ + "/DATA/SUB");
    platform::DriveMap drives;
    drives.map('D', root_);
    drives.map('E', root_);
    paths_ = std::make_unique<platform::DosPaths>(drives, root_ + "/DATA");
    files_ = std::make_unique<platform::DosFiles>(*paths_);
  }
  // The order matters: start() comes before the first use of the console, and the engine must
  // exist before the services can refer to its database.
  void begin(std::string_view keys = "") {
    start(keys);
    con().state().to_screen = 0;
    con().state().to_printer = 1;
    engine_memory_ = std::make_unique<EngineMemory>(memory_);
    engine_memory_->split_memory(42000, 0);
    reporter_ = std::make_unique<CoreEngineReporter>(*control_, *messages_, con());
    engine_ = std::make_unique<Engine>(memory_, *files_, *paths_, settings_, *reporter_);
    engine_->attach_memory(*engine_memory_);
    // Holds references to the fixture's objects, so these must outlive it. Being declared last, it
    // is destroyed first.
    services_ = std::make_unique<EraseServices>(
        EraseServices{con(), *values_, *control_, *messages_, switches_, *files_, *paths_, engine_->database()});
  }
  // Builds a one-table database, writes it to the host directory and opens it through the engine,
  // so that its files are really in use.
  void open_database() {
    std::string why;
    auto parsed = kdf::parse_schema("table T\n  N INTEGER\n", &why);
    ASSERT_TRUE(parsed) << why;
    auto store = kdf::build_database(*parsed, kDefaultPasswordKey, &why);
    ASSERT_TRUE(store) << why;
    ASSERT_TRUE(store->write(root_ + "/DATA/SALES", &why)) << why;
    ASSERT_TRUE(engine_->database().open_database("SALES", 0));
    // Drains the printer, so later checks see just what the erase wrote.
    printed();  // the open's own notice
  }
  void make(const std::string& name) { std::ofstream(root_ + "/" + name) << "x"; }
  // Looks at the link itself, not its target: a removed link counts as gone although its target
  // remains, and a dangling one still counts as present.
  bool exists(const std::string& name) { return fs::exists(fs::symlink_status(root_ + "/" + name)); }
  void erase(std::string_view spec) { erase_files(*services_, spec); }
  std::vector<std::string> printed() { return take_printed_lines(); }
  bool screen_shows(std::string_view text) {
    for (int row = 0; row < 25; ++row)
      if (row_text(row).find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<EngineMemory> engine_memory_;
  std::unique_ptr<CoreEngineReporter> reporter_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<EraseServices> services_;
};

TEST_F(EraseTest, ParsesPatternsIntoTheirParts) {
  begin();
  struct Case {
    const char* text;
    const char* pattern;
    bool everything;
  } cases[] = {
      {"D:\\", "D:\\*.*", true},
      {"*.*", "D:\\DATA\\*.*", true},
      {"\\DATA", "D:\\DATA\\*.*", true},  // an existing directory: all files in it
      {"SUB", "D:\\DATA\\SUB\\*.*", true},
      {".", "D:\\DATA\\*.*", true},
      {"\\*.TXT", "D:\\*.TXT", false},
      {"????????.???", "D:\\DATA\\????????.???", false},
      {"E:REPORT.TXT", "E:\\REPORT.TXT", false},
      {"SUB\\..\\SUB\\A*", "D:\\DATA\\SUB\\A*", false},
      {"LONGERNAME.TEXT", "D:\\DATA\\LONGERNA.TE", false},  // the file part is cut to 13 first
      {"", "D:\\DATA\\*.*", true},
  };
  for (const Case& c : cases) {
    std::optional<FileSpec> spec = parse_file_spec(c.text, *paths_);
    ASSERT_TRUE(spec) << c.text;
    EXPECT_EQ(spec->pattern(), c.pattern) << c.text;
    EXPECT_EQ(spec->is_everything(), c.everything) << c.text;
  }
  // Drive Q is not in the map, so there is no directory to resolve against.
  EXPECT_FALSE(parse_file_spec("Q:X.TXT", *paths_));
  EXPECT_FALSE(parse_file_spec("D:\\..\\X.TXT", *paths_));  // above the root
}

TEST_F(EraseTest, ErasesEveryMatchAndAnnouncesItsFullPath) {
  begin();
  for (const char* f : {"DATA/A.TXT", "DATA/b.txt", "DATA/C.DOC", "DATA/SUB/D.TXT"}) make(f);
  // Matching ignores case, and the announced paths are in upper case whatever the host name's
  // case.
  erase("*.txt");
  EXPECT_EQ(printed(), (std::vector<std::string>{"Deleting file D:\\DATA\\A.TXT", "Deleting file D:\\DATA\\B.TXT"}));
  EXPECT_EQ(pending(), 0);
  EXPECT_FALSE(exists("DATA/A.TXT"));
  EXPECT_FALSE(exists("DATA/b.txt"));
  EXPECT_TRUE(exists("DATA/C.DOC"));
  EXPECT_TRUE(exists("DATA/SUB/D.TXT"));

  // With notices off nothing is written; nothing left to match is 2077.
  switches_.notice_messages = false;
  erase("SUB\\*.TXT");
  EXPECT_FALSE(exists("DATA/SUB/D.TXT"));
  EXPECT_TRUE(printed().empty());
  erase("*.TXT");
  EXPECT_EQ(pending(), kErrorNoFilesToErase);
}

TEST_F(EraseTest, EveryFileOfADirectoryAsksFirst) {
  // Esc declines and Enter accepts. The q before the Esc must not be taken as consent.
  for (const char* answer : {"q[ESC]", "[Enter]"}) {
    begin(answer);
    make("DATA/A.TXT");
    make("DATA/B.DOC");
    erase("*.*");
    EXPECT_TRUE(screen_shows(kEraseAllQuestion)) << answer;
    const bool erased = std::string_view(answer) == "[Enter]";
    EXPECT_EQ(exists("DATA/A.TXT"), !erased) << answer;
    EXPECT_EQ(exists("DATA/B.DOC"), !erased) << answer;
    EXPECT_TRUE(exists("DATA/SUB")) << answer;  // never a directory
    EXPECT_EQ(printed().size(), erased ? 2u : 0u) << answer;
    EXPECT_EQ(pending(), 0) << answer;
  }
}

TEST_F(EraseTest, TheOpenDatabaseIsNeverErasedWhateverTheSpelling) {
  begin();
  open_database();
  make("DATA/A.TXT");
  // Gives two database files a second name in the directory. Comparing names would miss both, so
  // the protection has to recognise the file itself.
  fs::create_symlink(root_ + "/DATA/SALES1.kdf", root_ + "/DATA/LINK.KDF");
  fs::create_hard_link(root_ + "/DATA/SALES2.kdf", root_ + "/DATA/HARD.KDF");
  struct Case {
    const char* spec;
    const char* named;
  } cases[] = {
      {"sales1.kdf", "D:\\DATA\\SALES1.KDF"},
      {"D:.\\SALES2.KDF", "D:\\DATA\\SALES2.KDF"},
      {"D:\\DATA\\..\\DATA\\SALES3.KDF", "D:\\DATA\\SALES3.KDF"},
      {"E:\\DATA\\SALES1.KDF", "E:\\DATA\\SALES1.KDF"},
      {"LINK.KDF", "D:\\DATA\\LINK.KDF"},
      {"HARD.KDF", "D:\\DATA\\HARD.KDF"},
      {"SUB\\..\\SALES?.*", "D:\\DATA\\SALES1.KDF"},
  };
  for (const Case& c : cases) {
    // Clears the error of the previous case, which would otherwise make this one pass without a
    // refusal.
    control_->set_pending_error(0);
    erase(c.spec);
    EXPECT_EQ(pending(), kErrorCannotErase) << c.spec;
    EXPECT_EQ(messages_->message_parameter(1), c.named) << c.spec;
    // Any printed line would be a deletion notice, so each one is a failure.
    for (const std::string& line : printed()) ADD_FAILURE() << c.spec << ": " << line;
  }
  for (const char* f : {"DATA/SALES1.kdf", "DATA/SALES2.kdf", "DATA/SALES3.kdf", "DATA/LINK.KDF", "DATA/HARD.KDF"})
    EXPECT_TRUE(exists(f)) << f;
  // The matches before a database file are erased; the command stops there.
  erase("*.*");  // the key script is used up: Esc at the question
  EXPECT_TRUE(exists("DATA/A.TXT"));
  // This pattern asks no question, so the erase starts at once: A.TXT goes first, then HARD.KDF
  // stops the command before the later names are reached.
  erase("????????.???");
  EXPECT_FALSE(exists("DATA/A.TXT"));
  EXPECT_EQ(pending(), kErrorCannotErase);
  EXPECT_EQ(messages_->message_parameter(1), "D:\\DATA\\HARD.KDF");
  EXPECT_TRUE(engine_->database().is_open());
}

TEST_F(EraseTest, AtMostFiveHundredFilesAndNothingWhenMoreMatch) {
  begin();
  // Makes F0 to F500, one file over the limit. The command then erases none of them and reports
  // the same error as when nothing matches.
  for (int i = 0; i < 501; ++i) make("DATA/F" + std::to_string(i) + ".TMP");
  switches_.notice_messages = false;
  erase("*.TMP");
  EXPECT_EQ(pending(), kErrorNoFilesToErase);
  EXPECT_TRUE(exists("DATA/F0.TMP"));
  control_->set_pending_error(0);
  // Leaves exactly 500 matches, the largest number still accepted.
  fs::remove(root_ + "/DATA/F500.TMP");
  erase("*.TMP");
  EXPECT_EQ(pending(), 0);
  EXPECT_FALSE(exists("DATA/F0.TMP"));
  EXPECT_FALSE(exists("DATA/F499.TMP"));
}

TEST_F(EraseTest, TheUserMayStopBetweenFiles) {
  // The x is typed ahead and already waiting when the erase begins, yet A.TXT still goes: the keys
  // take effect after the first file and save the second.
  begin("[Ahead]x[ESC]");
  make("DATA/A.TXT");
  make("DATA/B.TXT");
  erase("*.TXT");
  EXPECT_FALSE(exists("DATA/A.TXT"));
  EXPECT_TRUE(exists("DATA/B.TXT"));
  EXPECT_TRUE(control_->abort_requested());
}

TEST_F(EraseTest, BadPatternsAreRefusedAndNothingOutsideIsFollowed) {
  begin();
  // A link to a file elsewhere: the link goes, the file it names stays.
  fs::create_directories(root_ + "/KEEP");
  make("KEEP/X.TXT");
  fs::create_symlink(root_ + "/KEEP/X.TXT", root_ + "/DATA/OUT.TXT");
  erase("OUT.TXT");
  EXPECT_FALSE(exists("DATA/OUT.TXT"));
  EXPECT_TRUE(exists("KEEP/X.TXT"));

  make("DATA/A.TXT");
  // Resolved, this would be the short path of the existing A.TXT, so the refusal must come from
  // the length as typed. The last check of the test proves that A.TXT survived.
  const std::string long_spec = "\\DATA\\" + std::string(60, 'A') + "\\..\\A.TXT";  // 75 characters
  // The current directory is 68 characters long: a relative directory of 9
  // more does not fit the 70 characters of the field.
  std::string deep = "DATA";
  // \DATA is 5 characters and each round adds 9, giving 5 + 7 * 9 = 68. Another \ABCDEFGH would
  // make 77.
  for (int i = 0; i < 7; ++i) deep += "/ABCDEFGH";
  fs::create_directories(root_ + "/" + deep);
  ASSERT_EQ(paths_->set_current_directory("D:\\" + deep).error, 0);
  struct Case {
    std::string spec;
    std::string named;
  } cases[] = {
      {long_spec, long_spec},
      {"Q:X.TXT", "Q:X.TXT"},
      {"ABCDEFGH\\*.TXT", "ABCDEFGH\\*.TXT"},
  };
  for (const Case& c : cases) {
    control_->set_pending_error(0);
    erase(c.spec);
    EXPECT_EQ(pending(), kErrorCannotErase) << c.spec;
    // A refused pattern is named as it was typed, unlike a protected file, which is named by its
    // full path.
    EXPECT_EQ(messages_->message_parameter(1), c.named) << c.spec;
  }
  EXPECT_TRUE(exists("DATA/A.TXT"));
}

}  // namespace
}  // namespace marlin::testing
