/*
 * Checks how DOS names become absolute DOS paths, how those become host paths, and how host paths
 * are turned back. Each test builds a DosPaths from a DriveMap and a host working directory, which
 * settles the current drive and directory that relative names start from. Most tests share a
 * fixture with D: on the scratch tree, while others alter the map to drop C: or to confine names.
 * The tables pair an input with either a result or a DOS error, and the result is compared only
 * where no error is expected.
 */
#include "platform/dos_path.h"

#include "temp_tree.h"

namespace marlin::platform {
namespace {

using testing::TempTree;

class DosPathTest : public TempTree {
 protected:
  // D: is the scratch tree, the working directory is its SUB\DIR.
  DosPaths paths() const {
    // A new DriveMap already has C: on the host root, so the scratch tree lies under both C: and
    // D:.
    DriveMap m;
    m.map('D', root_);
    return DosPaths(m, root_ + "/Sub/Dir");
  }
};

TEST_F(DosPathTest, WorkingDirectoryPicksTheDeepestDrive) {
  make_dir("Sub/Dir");
  DosPaths p = paths();
  EXPECT_EQ(p.current_drive(), 'D');
  EXPECT_EQ(p.current_directory().value, "Sub\\Dir");
  EXPECT_EQ(p.current_path(), "D:\\Sub\\Dir");
  // A mapped drive at its root gives an empty string, while an unmapped one gives an error.
  EXPECT_EQ(p.current_directory('C').value, "");
  EXPECT_EQ(p.current_directory('Q').error, kDosInvalidDrive);

  // With C: gone, /elsewhere lies under no drive, so the current path falls back to the root of
  // D:.
  DriveMap only_d;
  only_d.unmap('C');
  only_d.map('D', root_ + "/Sub");
  DosPaths outside(only_d, "/elsewhere");
  EXPECT_EQ(outside.current_path(), "D:\\");
}

TEST_F(DosPathTest, AbsoluteNames) {
  DosPaths p = paths();
  // Only the text is worked on here: "..\X" from D:\Sub\Dir drops Dir and gives D:\Sub\X, while
  // "\.." would climb above the root and fails. Wildcards pass, though to_host refuses them.
  struct Case {
    const char* in;
    const char* out;
    uint16_t error;
  } cases[] = {
      {"FILE.TXT", "D:\\Sub\\Dir\\FILE.TXT", 0},
      {"..\\X", "D:\\Sub\\X", 0},
      {"\\A/B\\.\\C", "D:\\A\\B\\C", 0},
      {"c:\\data\\", "C:\\data", 0},
      {"C:REL", "C:\\REL", 0},
      {"D:\\", "D:\\", 0},
      {"NAME.", "D:\\Sub\\Dir\\NAME", 0},
      {"*.TXT", "D:\\Sub\\Dir\\*.TXT", 0},
      {"\\..", "", kDosPathNotFound},
      {"Q:\\X", "", kDosInvalidDrive},
      {"1:X", "", kDosInvalidDrive},
      {"", "", kDosFileNotFound},
  };
  for (const Case& c : cases) {
    auto r = p.absolute(c.in);
    EXPECT_EQ(r.error, c.error) << c.in;
    if (!c.error) {
      EXPECT_EQ(r.value, c.out) << c.in;
    }
  }
}

TEST_F(DosPathTest, ResolvesEachComponentIgnoringCase) {
  write_file("Data/Sales1.kdf", "x");
  write_file("Data/ORDERS.TXT", "x");
  // These two names need a host file system that tells case apart. "A.txt" equals neither, so it
  // comes back as typed, inside the directory found as Twice.
  write_file("Twice/a.txt");
  write_file("Twice/A.TXT");
  write_file("Sub/Dir/keep");
  DosPaths p = paths();
  struct Case {
    const char* in;
    std::string out;
    uint16_t error;
  } cases[] = {
      {"D:\\DATA\\SALES1.KDF", host("Data/Sales1.kdf"), 0},
      {"\\data\\orders.txt", host("Data/ORDERS.TXT"), 0},
      {"\\DATA\\NEW.TXT", host("Data/NEW.TXT"), 0},  // created as written
      {"\\Twice\\a.txt", host("Twice/a.txt"), 0},    // exact match wins
      {"\\TWICE\\A.txt", host("Twice/A.txt"), 0},    // two case variants: none is chosen
      {"\\MISSING\\X", "", kDosPathNotFound},
      {"\\Data\\ORDERS.TXT\\X", "", kDosPathNotFound},  // a file is no directory
      {"\\DATA\\*.TXT", "", kDosFileNotFound},
      {"KEEP", host("Sub/Dir/keep"), 0},
  };
  for (const Case& c : cases) {
    auto r = p.to_host(c.in);
    EXPECT_EQ(r.error, c.error) << c.in;
    if (!c.error) {
      EXPECT_EQ(r.value, c.out) << c.in;
    }
  }
}

// Confined, a name may not lead out of the mapped drives through a link;
// links that stay inside, and new names, resolve as before.
TEST_F(DosPathTest, ConfinedNamesStayInsideTheMappedDrives) {
  namespace fs = std::filesystem;
  write_file("drive/Data/in.txt", "x");
  write_file("outside/secret.txt", "x");
  fs::create_symlink(host("outside"), host("drive/LINK"));
  fs::create_symlink(host("outside/secret.txt"), host("drive/Data/out.txt"));
  fs::create_symlink(host("drive/Data/in.txt"), host("drive/inner.txt"));
  // This link points inside the drive but at nothing, and is refused all the same.
  fs::create_symlink(host("drive/nowhere"), host("drive/dangling"));
  fs::create_symlink(host("drive"), host("alias"));
  DriveMap m;
  // C: would cover the whole host, outside/ included, leaving nothing for a link to escape to.
  m.unmap('C');
  m.map('D', host("alias"));  // the drive's own directory is reached by a link
  m.confine();
  DosPaths p(m, host("alias"));
  struct Case {
    const char* in;
    std::string out;
    uint16_t error;
  } cases[] = {
      {"D:\\DATA\\IN.TXT", host("drive/Data/in.txt"), 0},
      {"D:\\INNER.TXT", host("drive/Data/in.txt"), 0},
      {"D:\\DATA\\NEW.TXT", host("drive/Data/NEW.TXT"), 0},
      {"D:\\LINK\\SECRET.TXT", "", kDosPathNotFound},
      {"D:\\LINK\\X.TXT", "", kDosPathNotFound},  // a new file out there too
      {"D:\\DATA\\OUT.TXT", "", kDosPathNotFound},
      {"D:\\DANGLING", "", kDosPathNotFound},
      {"C:\\ETC\\PASSWD", "", kDosInvalidDrive},
  };
  for (const Case& c : cases) {
    auto r = p.to_host(c.in);
    EXPECT_EQ(r.error, c.error) << c.in;
    if (!c.error) {
      EXPECT_EQ(r.value, c.out) << c.in;
    }
  }
  m.confine(false);
  // Unconfined, the links stay in the result as named; confined results show the real directory,
  // drive/ instead of alias/.
  EXPECT_EQ(DosPaths(m, host("alias")).to_host("D:\\LINK\\X.TXT").value, host("alias/LINK/X.TXT"));
}

TEST_F(DosPathTest, HostPathsInDosForm) {
  DosPaths p = paths();
  // None of these host paths is created first: the conversion keeps their case, folds "x/.." as
  // text and picks D: as the deeper drive.
  EXPECT_EQ(p.to_dos(host("apps/SALES/MARLIN")), "D:\\apps\\SALES\\MARLIN");
  EXPECT_EQ(p.to_dos(host("x/../y/./MARLIN")), "D:\\y\\MARLIN");
  EXPECT_EQ(p.to_dos("/usr/bin/marlin"), "C:\\usr\\bin\\marlin");
  EXPECT_EQ(p.to_dos("relative"), std::nullopt);

  DriveMap none;
  none.unmap('C');
  EXPECT_EQ(DosPaths(none, "/").to_dos("/x"), std::nullopt);
}

TEST_F(DosPathTest, ChangingTheCurrentDirectory) {
  make_dir("Sub/Dir");
  make_dir("Other");
  write_file("plain");
  DosPaths p = paths();
  EXPECT_TRUE(p.set_current_directory("\\OTHER"));
  // The directory is found ignoring case, but the current path keeps the spelling that was typed.
  EXPECT_EQ(p.current_path(), "D:\\OTHER");
  EXPECT_EQ(p.set_current_directory("\\PLAIN").error, kDosPathNotFound);
  EXPECT_EQ(p.set_current_directory("\\NONE").error, kDosPathNotFound);
  EXPECT_EQ(p.set_current_drive('Q').error, kDosInvalidDrive);
  EXPECT_TRUE(p.set_current_drive('c'));
  EXPECT_EQ(p.current_path(), "C:\\");
}

}  // namespace
}  // namespace marlin::platform
