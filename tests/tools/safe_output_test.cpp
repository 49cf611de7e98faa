// Every tool that writes a file refuses to write over one of its inputs or
// a program it runs from, whatever name leads to it, and replaces a link to
// any other file at the output's name instead of writing through it.
#include "kdf_cli_fixture.h"

namespace marlin {
namespace {

using SafeOutput = KdfCommandLine;

const char kApp[] = ".section \"MARLIN.APP\"\n.block \"MARLIN\"\n        RET\n.end\n";

TEST_F(SafeOutput, BindNeverRewritesTheRuntimeOrTheSource) {
  // A runtime of its own, so that a fault here cannot harm the build's.
  ASSERT_EQ(shell("cp '" + program("marlin") + "' marlin && ln -s marlin SALES && ln marlin HARD"), 0) << err_;
  write("src.asm", kApp);
  const std::string runtime = read("marlin");
  const std::string asm_ = "'" + program("marlin-asm") + "' --bind --runtime ./marlin ";

  struct Case {
    const char* args;
    const char* reason;
  } refused[] = {
      {"-o src.asm src.asm", "src.asm is the input src.asm: refused"},
      {"-o HARD src.asm", "HARD is the input ./marlin: refused"},
      {"-o marlin src.asm", "marlin is the input ./marlin: refused"},
      // The application's link to the runtime: binding through it would
      // rewrite the runtime every other application runs.
      {"-o SALES src.asm", "SALES is a link to the input ./marlin: refused"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(shell(asm_ + c.args), 1) << c.args;
    EXPECT_EQ(err_, std::string("marlin-asm: ") + c.reason + "\n") << c.args;
  }
  EXPECT_EQ(read("src.asm"), kApp);
  // Without --bind, -o src.asm names src.OVL and src.APD.
  EXPECT_EQ(shell("'" + program("marlin-asm") + "' -o src.asm src.asm"), 0) << err_;
  EXPECT_EQ(read("src.asm"), kApp);

  EXPECT_EQ(read("marlin"), runtime);

  // A link to any other file is replaced by the bound program, its target
  // left as it was.
  write("other.txt", "other");
  ASSERT_EQ(shell("ln -s other.txt APP && " + asm_ + "-o APP src.asm"), 0) << err_;
  EXPECT_EQ(read("other.txt"), "other");
  EXPECT_EQ(read("marlin"), runtime);
  EXPECT_FALSE(fs::is_symlink(dir_ / "APP"));
  EXPECT_GT(fs::file_size(dir_ / "APP"), runtime.size());
  EXPECT_EQ(shell("MARLIN_HEADLESS=1 ./APP </dev/null"), 0) << err_;
}

TEST_F(SafeOutput, MessageFileAndDisassemblyNeverOverTheirInput) {
  write("m.txt", "93 No database is open\n");
  const std::string msg = "'" + program("marlin-msg") + "' build m.txt";
  EXPECT_EQ(shell(msg + " -o m.txt"), 1);
  EXPECT_EQ(err_, "marlin-msg: m.txt is the input m.txt: refused\n");
  EXPECT_EQ(read("m.txt"), "93 No database is open\n");
  ASSERT_EQ(shell(msg), 0) << err_;
  EXPECT_EQ(fs::file_size(dir_ / "m.MSG") % 80, 0u);

  write("src.asm", kApp);
  ASSERT_EQ(shell("'" + program("marlin-asm") + "' src.asm"), 0) << err_;
  const std::string apd = read("src.APD");
  EXPECT_EQ(shell("'" + program("marlin-dis") + "' -o src.APD src.APD src.OVL"), 1);
  EXPECT_NE(err_.find("src.APD is the input src.APD: refused"), std::string::npos) << err_;
  EXPECT_EQ(read("src.APD"), apd);
}

TEST_F(SafeOutput, KdfNeverWritesOverTheDatabaseOrThroughALink) {
  const std::string catalog = read("SHOP1.kdf");
  EXPECT_EQ(run("export SHOP --sqlite SHOP1.kdf"), 1);
  EXPECT_EQ(err_, "kdf: SHOP1.kdf is the input SHOP1.kdf: refused\n");
  EXPECT_EQ(run("load SHOP ITEM SHOP2.kdf"), 1);
  EXPECT_EQ(err_, "kdf: SHOP2.kdf is the input SHOP2.kdf: refused\n");
  EXPECT_EQ(read("SHOP1.kdf"), catalog);
  // A schema that is named as the new database's catalog.
  write("X1.kdf", "table T\n  N INTEGER\n");
  EXPECT_EQ(run("create X X1.kdf --force"), 1);
  EXPECT_EQ(err_, "kdf: X1.kdf is the input X1.kdf: refused\n");
  EXPECT_EQ(read("X1.kdf"), "table T\n  N INTEGER\n");

  // A table's CSV whose name is a link to another file replaces the link.
  write("keep.txt", "keep");
  ASSERT_EQ(shell("mkdir out && ln -s ../keep.txt out/ITEM.csv"), 0);
  ASSERT_EQ(run("export SHOP --csv out"), 0) << err_;
  EXPECT_EQ(read("keep.txt"), "keep");
  EXPECT_EQ(read("out/ITEM.csv"), "NO,NAME\n1,bolt\n2,nut\n");
}

}  // namespace
}  // namespace marlin
