// The command-line programs: file naming, exit codes, one-line reasons, --bind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "core/descriptor.h"
#include "tools/asm/assembler.h"
#include "tools/common/files.h"
#include "tools/common/image.h"
#include "tools/dis/disassembler.h"

namespace marlin {
namespace {

namespace fs = std::filesystem;

const char kProgram[] = R"(.section "DEMO.APP"
.block "DEMO"
        CONST hello
        SHOW 0
        EOS
        END
hello:  .text "hello"
.end
)";

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("MARLIN_BUILD");
    bin_ = fs::path(build ? build : ".") / "bin";
    dir_ = fs::temp_directory_path() / ("marlin-tools-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs a tool in the scratch directory; returns its exit code, with its
  // standard output and standard error in out_ and err_.
  int run(const std::string& tool, const std::string& args) {
    std::string command = "cd '" + dir_.string() + "' && '" + (bin_ / tool).string() + "' " + args +
                          " >stdout.txt 2>stderr.txt";
    int status = std::system(command.c_str());
    out_ = read("stdout.txt");
    err_ = read("stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path bin_, dir_;
  std::string out_, err_;
};

TEST_F(Programs, AssemblesToCompanionFilesAndListsThemBack) {
  write("demo.asm", kProgram);
  fs::create_directories(dir_ / "out");
  ASSERT_EQ(run("marlin-asm", "-o out/DEMO.EXE demo.asm"), 0) << err_;
  EXPECT_TRUE(fs::exists(dir_ / "out/DEMO.OVL"));
  EXPECT_TRUE(fs::exists(dir_ / "out/DEMO.APD"));
  ASSERT_EQ(run("marlin-dis", "out/DEMO.APD"), 0) << err_;  // finds out/DEMO.OVL itself
  EXPECT_NE(out_.find(".text \"hello\""), std::string::npos) << out_;
  write("listing.asm", out_);
  ASSERT_EQ(run("marlin-asm", "-o again listing.asm"), 0) << err_;
  EXPECT_EQ(read("again.OVL"), read("out/DEMO.OVL"));
  EXPECT_EQ(read("again.APD"), read("out/DEMO.APD"));
}

TEST_F(Programs, SeveralSourcesReadAsOneText) {
  // The second file adds a block to the first file's section and uses its
  // .decimals; its errors name it.
  write("one.asm", ".decimals 0\n.section \"APP\"\n.block \"MAIN\"\n  RET\n.end\n");
  write("two.asm", ".block \"MORE\"\n  .currency 7\n.end\n.section \"LIB\"\n");
  ASSERT_EQ(run("marlin-asm", "-o BOTH one.asm two.asm"), 0) << err_;
  tools::Image image = tools::read_image(*tools::read_file((dir_ / "BOTH.APD").string()),
                                         *tools::read_file((dir_ / "BOTH.OVL").string()));
  ASSERT_EQ(image.descriptor.entries.size(), 5u);
  EXPECT_EQ(image.descriptor.entries[0].length, 32);  // MAIN and MORE
  EXPECT_EQ(image.descriptor.entries[2].name, "MORE");
  EXPECT_EQ(image.code[16 + 2], 7);  // 7 at 0 decimals
  write("three.asm", ".block \"MAIN\"\n.end\n");
  EXPECT_EQ(run("marlin-asm", "one.asm three.asm"), 1);
  EXPECT_EQ(err_, "three.asm:1: block MAIN is defined twice in section APP\n");
}

TEST_F(Programs, FailuresExitOneWithOneLine) {
  write("bad.asm", ".section \"A\"\n.block \"M\"\n  FROB 1\n.end\n");
  write("demo.asm", kProgram);
  ASSERT_EQ(run("marlin-asm", "demo.asm"), 0) << err_;
  std::string apd = read("demo.APD"), ovl = read("demo.OVL");
  write("short.APD", apd.substr(0, 100));
  write("short.OVL", ovl);
  write("cut.APD", apd);
  write("cut.OVL", ovl.substr(0, 8));
  write("text.APD", std::string(400, 'x'));
  write("text.OVL", "");
  write("runtime", "#!/bin/sh\n# a runtime with nothing bound into it\n");
  fs::create_directories(dir_ / "out");

  struct Case {
    std::string tool, args, reason;
  };
  const Case cases[] = {
      {"marlin-asm", "bad.asm", "bad.asm:3: unknown instruction FROB"},
      {"marlin-asm", "missing.asm", "marlin-asm: cannot read missing.asm"},
      {"marlin-asm", "", "marlin-asm: no source file given"},
      {"marlin-asm", "--frob demo.asm", "marlin-asm: unknown option --frob"},
      {"marlin-asm", "-o out/ demo.asm", "marlin-asm: no file name in out/"},  // not out/.OVL, out/.APD
      {"marlin-dis", "missing.APD", "marlin-dis: cannot read missing.APD"},
      {"marlin-dis", "demo.APD nothing.OVL", "marlin-dis: cannot read nothing.OVL"},
      {"marlin-dis", "runtime",
       "marlin-dis: runtime has no application bound into it, and there is no code file runtime.OVL"},
      {"marlin-dis", "short.APD", "marlin-dis: short.APD: application descriptor: record of 100 bytes"},
      {"marlin-dis", "cut.APD", "marlin-dis: cut.APD: application descriptor: directory entry"},
      {"marlin-dis", "text.APD", "marlin-dis: text.APD: application descriptor:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.tool, c.args), 1) << c.args;
    EXPECT_EQ(err_.substr(0, c.reason.size()), c.reason) << c.args << ": " << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << c.args << ": " << err_;
  }
}

TEST_F(Programs, BindAppendsTheImageToACopyOfTheRuntime) {
  write("demo.asm", kProgram);
  const std::string runtime = "#!/bin/sh\n# stand-in runtime\n";
  write("runtime", runtime);
  ASSERT_EQ(run("marlin-asm", "--bind --runtime runtime -o DEMO demo.asm"), 0) << err_;
  std::string bound = read("DEMO");
  EXPECT_EQ(bound.substr(0, runtime.size()), runtime);
  EXPECT_NE(fs::status(dir_ / "DEMO").permissions() & fs::perms::owner_exec, fs::perms::none);

  auto image = tools::read_bound_image(*tools::read_file((dir_ / "DEMO").string()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->descriptor.code_file_flags, 0);  // the blocks are in the executable
  ASSERT_EQ(run("marlin-dis", "DEMO"), 0) << err_;
  EXPECT_NE(out_.find(".codefile 0"), std::string::npos);
  EXPECT_NE(out_.find("CONST C"), std::string::npos) << out_;

  EXPECT_EQ(run("marlin-asm", "--bind --runtime DEMO -o TWICE demo.asm"), 1);
  EXPECT_NE(err_.find("already has an application bound"), std::string::npos) << err_;
}

// A runtime built with the sanitizers is larger than any source may be.
TEST_F(Programs, BindTakesARuntimeLargerThanASourceMayBe) {
  write("demo.asm", kProgram);
  write("runtime", "#!/bin/sh\n");
  fs::resize_file(dir_ / "runtime", uintmax_t(80) << 20);
  ASSERT_EQ(run("marlin-asm", "--bind --runtime runtime -o DEMO demo.asm"), 0) << err_;
  EXPECT_GT(fs::file_size(dir_ / "DEMO"), uintmax_t(80) << 20);
}

// The runtime runs what the assembler makes, from companion files beside a
// copy of it and from a bound copy alike.
TEST_F(Programs, RuntimeRunsAssembledAndBoundPrograms) {
  if (!fs::exists(bin_ / "marlin")) GTEST_SKIP() << "the runtime is not built";
  // Clearing from row 30 is refused with ErrorCode 561, which the end of the
  // statement reports (as a number: there is no message file beside them).
  write("show.asm", ".section \"SHOW.APP\"\n.block \"SHOW\"\n  INT8 30\n  CLS 1\n  EOS\n  END\n.end\n");
  ASSERT_EQ(run("marlin-asm", "-o SHOW show.asm"), 0) << err_;
  fs::copy_file(bin_ / "marlin", dir_ / "SHOW");
  ASSERT_EQ(run("marlin-asm", "--bind --runtime '" + (bin_ / "marlin").string() + "' -o BOUND show.asm"), 0) << err_;
  for (const char* program : {"./SHOW", "./BOUND"}) {
    std::string command = std::string("MARLIN_HEADLESS=1 MARLIN_SCREEN=screen.txt ") + program + " </dev/null";
    fs::remove(dir_ / "screen.txt");
    int status = std::system(("cd '" + dir_.string() + "' && " + command + " >stdout.txt 2>stderr.txt").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << ": " << read("stderr.txt");
    EXPECT_NE(read("screen.txt").find("561"), std::string::npos) << program << ": " << read("screen.txt");
  }
}

// Damage anywhere in a descriptor or code file gives a listing or a clean
// refusal, never a crash.
TEST(DamagedImages, RandomDamageIsListedOrRefused) {
  tools::Image good = assembler::assemble_text(kProgram, "demo.asm");
  std::vector<uint8_t> record = serialise_descriptor(good.descriptor);
  std::mt19937 random(7);
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> d = record, c = good.code;
    std::vector<uint8_t>& target = round % 2 ? d : c;
    for (int flips = 1 + int(random() % 4); flips > 0; --flips)
      target[random() % target.size()] = uint8_t(random());
    if (round % 7 == 0) d.resize(random() % d.size());
    try {
      std::string listing = disassembler::disassemble(tools::read_image(d, c));
      EXPECT_FALSE(listing.empty());
    } catch (const RunFailure&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

// Inline code nested as deep as a block allows is listed, exactly and soon,
// without exhausting the host's stack.
TEST(DamagedImages, DeepNestingIsListedExactly) {
  for (uint8_t op : {uint8_t(189), uint8_t(212)}) {
    tools::Image image;
    Descriptor& d = image.descriptor;
    const uint32_t length = 0xFFF0;
    std::vector<uint8_t>& c = image.code;
    // Each level: DATA with W = the rest, or ROWS with no flags whose L holds
    // a condition (count 0, pad, code length) and the next level.
    while (c.size() + 16 < length) {
      uint32_t rest = length - uint32_t(c.size());
      if (op == 189) {
        c.insert(c.end(), {189, uint8_t(rest - 3), uint8_t((rest - 3) >> 8)});
      } else {
        uint32_t data = std::min<uint32_t>(rest - 7, 0x0FFF);
        c.insert(c.end(), {212, 0, 0, 0, 0, uint8_t(data), uint8_t(data >> 8), 0, 0,
                           uint8_t(data - 4), uint8_t((data - 4) >> 8)});
      }
    }
    c.resize(length, 255);
    d.entries = {{1, "S", 0, uint16_t(length)}, {2, "B", 0, uint16_t(length)}, {1, "", length, 0}};
    link_directory_chains(d);
    std::string listing = disassembler::disassemble(image);
    tools::Image back = assembler::assemble_text(listing, "deep.asm");
    EXPECT_EQ(back.code, image.code) << int(op);
  }
}

}  // namespace
}  // namespace marlin
