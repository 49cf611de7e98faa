/*
 * Runs start_up against a real temporary directory mapped as drive C, with a scripted console and
 * a fake engine share, and checks the loaded code, the argument Variables, the prompts and the
 * ways a start can fail. A fixture test writes the files it needs, builds a small descriptor and
 * hands it to run(), which ties the fixture's parts together as services. Results are then read
 * back from the same address space, Variable store and image. Deriving companion names, typing
 * arguments and ending a run are tested without the fixture.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/call_frames.h"
#include "core/control_opcodes.h"
#include "interpreter_fixture.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace marlin {
namespace {

namespace fs = std::filesystem;

// Only a dot in the last path component starts an extension: C:\APP.DIR\MARLIN has none there, so
// .MSG is appended and the directory's .DIR stays.
TEST(CompanionName, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char* argument0;
    const char* expected;
  } cases[] = {
      {"C:\\APP.DIR\\MARLIN", "C:\\APP.DIR\\MARLIN.MSG"},
      {"MARLIN.EXE", "MARLIN.MSG"},
      {"C:\\A.B\\SALES.X", "C:\\A.B\\SALES.MSG"},
      {"C:\\SALES", "C:\\SALES.MSG"},
  };
  for (const Case& c : cases) EXPECT_EQ(companion_file_name(c.argument0, ".MSG"), c.expected);
}

// A parse counts only if it uses up the whole argument: "12abc" begins like a number but stays
// TEXT, as do the empty argument and a lone "!".
TEST(ArgumentTyping, FirstCleanParseWinsElseText) {
  Settings settings;
  FormContext forms{settings, 1987};
  struct Case {
    const char* text;
    TypeCode type;
  } cases[] = {
      {"12", kInteger}, {"-7", kInteger}, {"1.5", kDouble}, {"$3.25", kCurrency},
      {"12/25/86", kDate}, {"10:30:00", kTime}, {"abc", kText}, {"12abc", kText}, {"", kText}, {"!", kText},
  };
  for (const Case& c : cases) EXPECT_EQ(type_argument(forms, c.text).type, c.type) << c.text;
  TypedArgument twelve = type_argument(forms, "12");
  // The data is the bare payload: four bytes, low byte first, for an INTEGER, and for a TEXT its
  // characters without a length word.
  EXPECT_EQ(le32s(twelve.data.data()), 12);
  EXPECT_EQ(type_argument(forms, "abc").data, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// A fake engine share: a fixed pool size, and a record of the main length.
class FixedEngine : public EngineMemorySetup {
 public:
  uint32_t pool_size = 20000;
  // -1 stands for "never called", which keeps it apart from the length 0 that a start with bound
  // blocks passes.
  int main_length = -1;
  uint32_t reserve = 0;
  uint32_t split_memory(uint32_t r, uint16_t length) override {
    reserve = r;
    main_length = length;
    return pool_size;
  }
};

class StartupTest : public ::testing::Test {
 protected:
  // The comma expression installs the control opcodes before the interpreter gets the table. It
  // relies on table and control_state being declared ahead of in, because members are built in
  // declaration order.
  StartupTest()
      : root(make_root()),
        paths(drives(root), root),
        files(paths),
        values(mem, settings, clock),
        control_state(values),
        in(mem, (install_control_opcodes(table, control_state), table)),
        messages(console, switches, settings),
        cf(in, values.arena(), console, switches, messages),
        variables(mem, values, cf, clock),
        pool(mem, cf) {
    // ControlFlow takes messages in its constructor, so the link back can be made only once cf
    // exists.
    messages.attach(cf);
  }
  ~StartupTest() override { fs::remove_all(root); }

  // The random suffix keeps test runs that overlap apart. APP is created here because write()
  // makes no directories.
  static std::string make_root() {
    std::mt19937_64 rng(std::random_device{}());
    fs::path p = fs::temp_directory_path() / ("marlin-startup-" + std::to_string(rng()));
    fs::create_directories(p / "APP");
    return p.string();
  }
  static platform::DriveMap drives(const std::string& root) {
    platform::DriveMap m;
    m.map('C', root);
    return m;
  }
  // The path is relative to root, so APP/MARLIN.OVL is what the runtime sees as C:\APP\MARLIN.OVL.
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // start_up looks for them.
  void write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    std::ofstream(root + "/" + rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A main block of 32 bytes and a procedure of 16 in one section.
  static Descriptor descriptor() {
    Descriptor d;
    d.application = "MARLIN.APP";
    d.main_length = 32;
    d.main_frame_length = 32;
    // The section entry spans both blocks, 32 + 16 = 48. SUB starts where the main block ends, and
    // the last entry, nameless and of length 0, sits at the end offset 48.
    d.entries = {{1, "MARLIN.APP", 0, 48}, {2, "MARLIN", 0, 32}, {2, "SUB", 32, 16}, {1, "", 48, 0}};
    link_directory_chains(d);
    return d;
  }
  static std::vector<uint8_t> code() {
    std::vector<uint8_t> c(48);
    // Each byte is its offset plus one, so a byte read back tells where it came from: offset 31
    // holds 32 and offset 47 holds 48, while memory left at zero matches no offset.
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i + 1);
    return c;
  }
  DescriptorSource source(const Descriptor& d = descriptor()) {
    return DescriptorSource{serialise_descriptor(d), {}, false, "C:\\APP\\MARLIN.APD"};
  }

  // ask_line is passed as it stands at the call, so a test that wants the field editor must set it
  // first.
  StartupResult run(std::vector<std::string> args, const DescriptorSource& src) {
    StartupServices s{files, console, values, variables, cf, pool, messages, engine, [] { return true; }, ask_line};
    return start_up(s, src, args, image);
  }

  TypeCode type_of(const std::string& name) { return values.type_of(variables.variable_value(name)); }
  int32_t integer(const std::string& name) { return values.read_int32(variables.variable_value(name)); }
  std::string text(const std::string& name) { return values.text_string(variables.variable_value(name)); }

  std::string root;
  platform::DosPaths paths;
  platform::DosFiles files;
  AddressSpace mem;
  Settings settings;
  platform::ManualClock clock;
  ValueSpace values;
  OpcodeTable table;
  ControlOpcodes control_state;
  Interpreter in;
  testing::ScriptedConsole console;
  RunSwitches switches;
  Messages messages;
  ControlFlow cf;
  VariableStore variables;
  CodePool pool;
  FixedEngine engine;
  ApplicationImage image;
  std::function<std::string(std::string_view)> ask_line;  // none: the plain line reader
};

TEST_F(StartupTest, LoadsTheMainBlockAndTypesTheArguments) {
  write("APP/MARLIN.OVL", code());
  // A "!" directly after the program name is taken as a switch and dropped: 12 becomes %1-0, and
  // #ARGC counts the program name, 12 and abc.
  StartupResult r = run({"C:\\APP\\MARLIN.EXE", "!", "12", "abc"}, source());
  EXPECT_TRUE(r.retrace_sync);
  EXPECT_EQ(engine.main_length, 32);
  EXPECT_EQ(engine.reserve, 42000u);
  EXPECT_EQ(r.main.off, 0);
  EXPECT_EQ(r.main.seg, pool.base());
  EXPECT_EQ(mem.read8(r.main), 1);
  EXPECT_EQ(mem.read8(r.main.plus(31)), 32);
  const CallFrame& f0 = cf.frames().frame(0);
  EXPECT_EQ(f0.block_state, BlockState::kLoaded);
  EXPECT_EQ(f0.block_length, 32);
  EXPECT_EQ(f0.arena, values.arena().state());
  EXPECT_EQ(cf.frames().type_context(), CallFrames::kNoTypeContext);

  EXPECT_FALSE(messages.has_file());  // no message file: the run goes on
  EXPECT_EQ(text("%0-0"), "C:\\APP\\MARLIN.EXE");
  EXPECT_EQ(type_of("%1-0"), kInteger);
  EXPECT_EQ(integer("%1-0"), 12);
  EXPECT_EQ(type_of("%2-0"), kText);
  EXPECT_EQ(text("%2-0"), "abc");
  EXPECT_EQ(integer("#ARGC"), 3);
}

TEST_F(StartupTest, ExclamationMarkCountsWhenItIsNotFirst) {
  write("APP/MARLIN.OVL", code());
  std::vector<std::string> args = {"C:\\APP\\MARLIN", "12", "!"};
  // Each added argument carries its own position, so %10-0 must hold a10. With the program name,
  // 12 and "!", the eight of them make 11.
  for (int i = 3; i <= 10; ++i) args.push_back("a" + std::to_string(i));
  StartupResult r = run(args, source());
  EXPECT_FALSE(r.retrace_sync);
  EXPECT_EQ(text("%2-0"), "!");
  EXPECT_EQ(text("%10-0"), "a10");
  EXPECT_EQ(text("%0-0"), "C:\\APP\\MARLIN");
  EXPECT_EQ(integer("#ARGC"), 11);
}

TEST_F(StartupTest, MessageFileIsOpenedWhenPresent) {
  write("APP/MARLIN.OVL", code());
  write("APP/MARLIN.MSG", std::vector<uint8_t>(80 * 3, 0));
  run({"C:\\APP\\MARLIN"}, source());
  EXPECT_TRUE(messages.has_file());
  EXPECT_TRUE(image.message_file_open);
}

TEST_F(StartupTest, MissingCodeFileIsAskedForOnce) {
  write("APP/OTHER.OVL", code());
  console.keys = {'A', 'P', 'P', '\\', 'O', 'T', 'H', 'E', 'R', '.', 'O', 'V', 'L', ' ', testing::kEnter};
  // The typed name is relative and resolves against this directory, which leads to the file
  // written under APP.
  paths.set_current_directory("C:\\");
  console.keys.push_front(' ');  // leading and trailing blanks are dropped
  StartupResult r = run({"C:\\APP\\MARLIN"}, source());
  EXPECT_EQ(mem.read8(r.main), 1);
  EXPECT_EQ(image.code_file_name, "APP\\OTHER.OVL");
  EXPECT_NE(console.other_text.find("Cannot find overlay file : C:\\APP\\MARLIN.OVL\nEnter new file spec:"),
            std::string::npos)
      << console.other_text;
}

TEST_F(StartupTest, TheFieldEditorAsksWhenOneIsGiven) {
  write("APP/OTHER.OVL", code());
  std::string asked;
  // The hook receives the prompt alone, and its answer is trimmed just as a typed line is.
  ask_line = [&](std::string_view prompt) {
    asked = prompt;
    return std::string("  C:\\APP\\OTHER.OVL ");
  };
  StartupResult r = run({"C:\\APP\\MARLIN"}, source());
  EXPECT_EQ(asked, "Enter new file spec:");
  EXPECT_EQ(image.code_file_name, "C:\\APP\\OTHER.OVL");
  EXPECT_EQ(mem.read8(r.main), 1);
}

TEST_F(StartupTest, UnopenableTypedNameTerminates) {
  console.keys = {'N', 'O', 'P', 'E', testing::kEnter};
  try {
    run({"C:\\APP\\MARLIN"}, source());
    ADD_FAILURE() << "no termination";
  } catch (const Termination& t) {
    EXPECT_EQ(t.exit_code, 1);
    // A search with rfind from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the reason open.
    EXPECT_EQ(t.reason.rfind("Cannot open file : NOPE (code file NOPE, ", 0), 0u) << t.reason;
  }
  EXPECT_NE(console.other_text.find("Cannot open file : NOPE\n"), std::string::npos);
}

TEST_F(StartupTest, DamagedInputEndsWithAReason) {
  std::vector<uint8_t> shorter = code();
  // Forty bytes still hold the whole main block of 32 but not SUB, which ends at 48; start-up
  // fails all the same, before SUB is ever called.
  shorter.resize(40);
  write("APP/MARLIN.OVL", shorter);
  EXPECT_THROW(run({"C:\\APP\\MARLIN"}, source()), RunFailure);

  Descriptor empty = descriptor();
  empty.scratch_size = 0;
  EXPECT_THROW(run({"C:\\APP\\MARLIN"}, source(empty)), RunFailure);

  Descriptor bound = descriptor();
  // Flags of 0 select the bound layout, while source() supplies no block bytes, and the two
  // contradict each other.
  bound.code_file_flags = 0;
  try {
    run({"C:\\APP\\MARLIN"}, source(bound));  // bound layout, but nothing bound
    ADD_FAILURE();
  } catch (const RunFailure& e) {
    EXPECT_NE(std::string(e.what()).find("none are"), std::string::npos);
  }
}

TEST_F(StartupTest, TablesThatDoNotFitSayNotEnoughMemory) {
  write("APP/MARLIN.OVL", code());
  Descriptor d = descriptor();
  // The slot count is the only change from a descriptor that starts, so the termination comes from
  // the size of the tables.
  d.value_slots = 60000;
  EXPECT_THROW(run({"C:\\APP\\MARLIN"}, source(d)), Termination);
  EXPECT_EQ(console.other_text, "Not enough memory!\n");
}

TEST_F(StartupTest, BoundBlocksNeedNoCodeFile) {
  Descriptor d = descriptor();
  d.code_file_flags = 0;
  DescriptorSource src{serialise_descriptor(d), code(), true, "the runtime executable"};
  StartupResult r = run({"C:\\APP\\MARLIN"}, src);
  EXPECT_TRUE(image.bound_layout);
  EXPECT_EQ(engine.main_length, 0);
  EXPECT_FALSE(image.code_file);
  EXPECT_EQ(mem.read8(r.main), 1);
  // Offset 47 is the last byte of SUB: bound blocks are loaded together, not just the main block.
  EXPECT_EQ(mem.read8(r.main.plus(47)), 48);
}

}  // namespace
}  // namespace marlin

namespace marlin {
namespace {

TEST(EndRun, ClosesBothAndPassesTheFirstFailureOn) {
  std::vector<std::string> closed;
  RunEndHooks quiet{[&] { closed.push_back("database"); }, [&] { closed.push_back("output"); }};
  EXPECT_EQ(end_run(quiet, 0), 0);
  EXPECT_EQ(closed, (std::vector<std::string>{"database", "output"}));

  closed.clear();
  // The first hook throws before it records anything, so the list must hold "output" alone: the
  // second close still runs, and error 56 reaches the caller afterwards.
  RunEndHooks failing{[&] { throw FatalError(56); }, [&] { closed.push_back("output"); }};
  try {
    end_run(failing, 0);
    ADD_FAILURE() << "the failed close was swallowed";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 56);
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"output"}));
}

}  // namespace
}  // namespace marlin
