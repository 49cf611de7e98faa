#include "core/procedure_run.h"

#include "tests/core/code_pool_fixture.h"
#include "values/conversion.h"

namespace marlin::testing {
namespace {

using S = BlockState;
constexpr uint8_t kRun = 195, kEndStatement = 83, kReturn = 191;

// A block that calls the block `callee` of section APP, then records.
std::vector<uint8_t> caller_block(const std::string& callee, size_t length) {
  BlockBuilder b;
  uint16_t name = b.text(callee), app = b.text("APP");
  // The block name is pushed before the section name. In the operand of kRun, 0x80 says that a
  // section name was pushed, and the low bits count the arguments, here none.
  b.push(name).push(app).b({kRun, 0x80, kEndStatement, probe::kRecord, kReturn});
  return b.bytes(length);
}

// REC: while the fixture's counter lasts, calls itself; records on the way out.
std::vector<uint8_t> recursive_block() {
  BlockBuilder b;
  uint16_t name = b.text("REC"), app = b.text("APP");
  // The operand starts one byte after the opcode. It is written as 0 and patched once the address
  // behind the call is known, so an exhausted counter skips the call and goes straight to
  // recording.
  uint16_t jump = b.here() + 1;
  b.op(probe::kCountdown, 0).push(name).push(app).b({kRun, 0x80, kEndStatement});
  b.patch(jump, b.here());
  b.b({probe::kRecord, kReturn});
  return b.bytes();
}

TEST_F(CodePoolTest, RecursionFillsThePoolAndReturnsThroughEvictedFrames) {
  ProgramBuilder p;
  p.section("APP");
  p.block(block_kind::kProcedure, "MAIN", caller_block("REC", 64));
  p.block(block_kind::kProcedure, "REC", recursive_block());
  ASSERT_EQ(p.descriptor.entries.size(), 3u);
  ASSERT_EQ(p.descriptor.entries[2].length, 48);
  // Main at 0..64; REC copies at 64, 112, 160; the fourth (208 + 48 is not
  // below 240) goes to the base and evicts main, the fifth at 48 evicts the
  // copy at 64, the sixth at 96 the copy at 112.
  CodeAddress main = start(p, 240);
  counter = 5;
  run_main(main);

  ASSERT_EQ(probes.size(), 7u);
  EXPECT_EQ(states[0], (std::vector<S>{S::kEvicted, S::kEvicted, S::kEvicted, S::kLoaded, S::kLoaded, S::kLoaded,
                                       S::kLoaded}));
  const uint16_t base = pool.base();
  const struct {
    int depth;
    uint16_t paragraph;
  } expect[] = {{6, uint16_t(base + 6)}, {5, uint16_t(base + 3)}, {4, base},     {3, uint16_t(base + 10)},
                {2, base},               {1, base},               {0, base}};
  for (size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(probes[k].depth, expect[k].depth);
    EXPECT_EQ(probes[k].level, expect[k].depth);
    EXPECT_EQ(probes[k].ip.seg, expect[k].paragraph);
  }
  // The main block, six copies of REC, and the three evicted callers again;
  // the code file itself is asked once for each of the two blocks.
  EXPECT_EQ(pool.blocks_read(), 10u);
  EXPECT_EQ(file->reads(), 2);
  EXPECT_EQ(cf.depth(), 0);
  EXPECT_EQ(cf.frames().argument_level(), 0);
  EXPECT_EQ(cf.frames().frame(0).block_state, S::kLoaded);
  EXPECT_EQ(pool.top(), base + 4);
}

TEST_F(CodePoolTest, ABlockThatExactlyFillsTheRestGoesToTheBase) {
  ProgramBuilder p;
  p.section("APP");
  p.block(block_kind::kProcedure, "MAIN", caller_block("REC", 64));
  p.block(block_kind::kProcedure, "REC", recursive_block());
  CodeAddress main = start(p, 64 + 48);
  run_main(main);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].ip.seg, pool.base());
  EXPECT_EQ(states[0], (std::vector<S>{S::kEvicted, S::kLoaded}));
  EXPECT_EQ(pool.blocks_read(), 3u);
}

TEST_F(CodePoolTest, ArgumentsBecomeTheVariablesOfTheNewLevel) {
  ProgramBuilder p;
  p.section("APP");
  BlockBuilder m;
  uint16_t sub = m.text("SUB"), app = m.text("APP"), word = m.text("word");
  m.push(sub).push(app);
  // Eleven entries, the second a list of two: twelve values, nine stored.
  m.b({213, 1, probe::kPushEntry}).push(word);
  for (int k = 4; k <= 11; ++k) m.b({213, k});
  m.b({kRun, 0x80 | 11, kEndStatement, probe::kRecord, kReturn});
  p.block(block_kind::kProcedure, "MAIN", m.bytes());
  BlockBuilder s;
  s.b({probe::kRecord, kReturn});
  p.block(block_kind::kProcedure, "SUB", s.bytes());
  CodeAddress main = start(p, 4000);

  // A list entry: TypeCode 0xFFFF, a count word, then the Value references.
  uint16_t seg = *mem.allocate_bytes(64);
  FarPtr two = values.new_value(kText, std::vector<uint8_t>{'a'});
  FarPtr three = values.new_integer(3);
  uint32_t lin = uint32_t(seg) * 16;
  mem.write16(lin, kListMark);
  mem.write16(lin + 2, 2);
  mem.write32(lin + 4, two.packed());
  mem.write32(lin + 8, three.packed());
  pushed_entry = FarPtr{seg, 2};

  // Old argument Variables are replaced, not converted into.
  store.assign_integer("%2-1", 5);
  store.assign_text("%1-1", "old");
  store.assign_integer("%9-0", 90);
  run_main(main);

  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].depth, 1);
  EXPECT_EQ(probes[0].level, 1);
  EXPECT_EQ(probes[1].level, 0);
  EXPECT_EQ(cf.pending_error(), 0);
  const char* expect[] = {"1", "a", "3", "word", "4", "5", "6", "7", "8"};
  for (unsigned k = 1; k <= 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(display_text(values, store.variable_value(argument_variable_name(k, 1))), expect[k - 1]);
  }
  EXPECT_EQ(store.find_variable("%10-1"), kVariableNotFound);
  EXPECT_EQ(values.type_of(store.variable_value("%2-1")), kText);
  EXPECT_EQ(values.read_int32(store.variable_value("%9-0")), 90);
}

TEST_F(CodePoolTest, ANameRunAgainFromTheSamePlaceFindsTheBlockItNamesNow) {
  // Main runs the block that NAME names twice; the first block renames it,
  // which rewrites NAME's text (in place when the length stays): the second
  // run's name lies where the first one's did, with other bytes. Each pair
  // differs in another part of the name's bytes (its length word, its first
  // characters, the characters past the first eight and past sixteen bytes).
  constexpr uint8_t kFetch = 102, kAssign = 169;
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"SUBA", "SUBB"},
      {"SUBA", "SUBAB"},
      {"SUBAB", "SUBA"},
      {"ASUB", "BSUB"},
      {"PROCEDURE_A", "PROCEDURE_B"},
      {"PROCEDURE_ONE", "PROCEDURE_ONF"},
      {"PROCEDURE_ON", "PROCEDURE_ONE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    ProgramBuilder p;
    p.section("APP");
    BlockBuilder m;
    uint16_t name = m.text("NAME"), app = m.text("APP");
    for (int k = 0; k < 2; ++k) m.push(name).b({kFetch}).push(app).b({kRun, 0x80, kEndStatement});
    m.b({probe::kRecord, kReturn});
    p.block(block_kind::kProcedure, "MAIN", m.bytes());
    BlockBuilder a;
    uint16_t a_name = a.text("NAME"), renamed = a.text(c.second);
    a.b({probe::kRecord}).push(a_name).push(renamed).b({kAssign, kEndStatement, kReturn});
    p.block(block_kind::kProcedure, c.first, a.bytes(48));
    BlockBuilder b;
    b.b({probe::kRecord, kReturn});
    p.block(block_kind::kProcedure, c.second, b.bytes(64));
    probes.clear();
    store.clear_variables();
    CodeAddress main = start(p, 4000);
    ASSERT_EQ(store.assign_text("NAME", c.first), 1);
    const FarPtr where = store.variable_value("NAME");
    run_main(main);

    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].block_length, 48) << c.first;
    EXPECT_EQ(probes[1].block_length, 64) << c.second;
    EXPECT_EQ(probes[2].depth, 0);
    EXPECT_EQ(values.text_string(store.variable_value("NAME")), c.second);
    if (std::string_view(c.first).size() == std::string_view(c.second).size()) {
      EXPECT_EQ(store.variable_value("NAME"), where) << "the name was rewritten in place";
    }
  }
}

// A name whose Value ends the address space, run twice from the same place,
// then with another last character.
TEST_F(CodePoolTest, ANameAtTheEndOfMemoryIsComparedWithinIt) {
  ProgramBuilder p;
  p.section("APP");
  BlockBuilder m;
  uint16_t app = m.text("APP");
  const uint16_t loop = m.here(), jump = uint16_t(loop + 1);
  m.op(probe::kCountdown, 0).b({probe::kPushEntry}).push(app).b({kRun, 0x80, kEndStatement});
  m.op(106, loop);
  m.patch(jump, m.here());
  m.b({kReturn});
  p.block(block_kind::kProcedure, "MAIN", m.bytes());
  for (const auto& [name, length] : {std::pair{"SUB", 32}, std::pair{"SUC", 48}}) {
    BlockBuilder s;
    s.b({probe::kRecord, kReturn});
    p.block(block_kind::kProcedure, name, s.bytes(length));
  }
  CodeAddress main = start(p, 4000);
  // TypeCode, length and three characters: the last byte of memory is the
  // last character.
  const uint32_t lin = AddressSpace::kSize - 5;
  mem.write16(lin - 2, kText);
  mem.write16(lin, 3);
  mem.copy_in(lin + 2, std::vector<uint8_t>{'S', 'U', 'B'});
  pushed_entry = FarPtr{0xFFFF, uint16_t(lin - 0xFFFF0)};
  counter = 2;
  run_main(main);
  mem.write8(AddressSpace::kSize - 1, 'C');
  counter = 1;
  run_main(main);

  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0].block_length, 32);
  EXPECT_EQ(probes[1].block_length, 32);
  EXPECT_EQ(probes[2].block_length, 48);
}

// Fixed-size arguments, run after run (the later runs write the Variables
// they left in place): each Variable holds its Value's bytes and zeros past
// them, whatever lies after the argument in memory.
TEST_F(CodePoolTest, FixedSizeArgumentsRunAfterRunHoldTheirBytesAndNothingPastThem) {
  ProgramBuilder p;
  p.section("APP");
  BlockBuilder m;
  uint16_t sub = m.text("SUB"), app = m.text("APP");
  const uint16_t loop = m.here(), jump = uint16_t(loop + 1);
  m.op(probe::kCountdown, 0).push(sub).push(app).b({probe::kPushEntry, kRun, 0x80 | 1, kEndStatement});
  m.op(106, loop);
  m.patch(jump, m.here());
  m.b({kReturn});
  p.block(block_kind::kProcedure, "MAIN", m.bytes());
  BlockBuilder s;
  s.b({probe::kRecord, kReturn});
  p.block(block_kind::kProcedure, "SUB", s.bytes());
  CodeAddress main = start(p, 4000);

  const struct {
    TypeCode type;
    std::vector<uint8_t> payload;
  } cases[] = {
      {kInteger, {0x2A, 0, 0, 0}},
      {kDate, {0x10, 0x27, 0x21, 0}},
      {kCurrency, {1, 2, 3, 4, 5, 6, 7, 8}},
      {kInteger, {0xFE, 0xFF, 0xFF, 0xFF}},
  };
  const uint16_t seg = *mem.allocate_bytes(32);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The argument's Value, followed by bytes that are not zero.
    const uint32_t lin = uint32_t(seg) * 16;
    mem.fill(lin, 32, 0xAA);
    mem.write16(lin, c.type);
    mem.copy_in(lin + 2, c.payload);
    pushed_entry = FarPtr{seg, 2};
    probes.clear();
    counter = 3;
    run_main(main);

    ASSERT_EQ(probes.size(), 3u);
    const FarPtr arg = store.variable_value("%1-1");
    EXPECT_EQ(values.type_of(arg), c.type);
    std::vector<uint8_t> expect = c.payload;
    expect.resize(8, 0);
    const auto held = mem.bytes(arg, 8);
    EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), expect);
  }
}

TEST_F(CodePoolTest, ASectionNamedAloneRunsWholeFromItsStart) {
  ProgramBuilder p;
  p.section("APP");
  BlockBuilder m;
  uint16_t lib = m.text("LIB");
  // With bit 7 clear, the single name pushed is that of a section. Both of its 32-byte blocks are
  // loaded together, and execution starts in the first.
  m.push(lib).b({kRun, 0, kEndStatement, probe::kRecord, kReturn});
  p.block(block_kind::kProcedure, "MAIN", m.bytes());
  p.section("LIB");
  BlockBuilder first;
  first.b({probe::kRecord, kReturn});
  p.block(block_kind::kProcedure, "FIRST", first.bytes(32));
  p.block(block_kind::kMenu, "MENU", std::vector<uint8_t>(32, 0));
  CodeAddress main = start(p, 4000);
  run_main(main);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].depth, 1);
  EXPECT_EQ(probes[0].block_length, 64) << "the whole section is loaded";
  EXPECT_EQ(pool.entry(pool.current_entry()).name, "LIB");
}

TEST_F(CodePoolTest, BadNamesShortFilesAndBlocksTooLongForThePool) {
  // The main block calls into section APP whatever the section is named, so passing another
  // section name makes the lookup fail.
  auto program = [](const std::string& callee, const std::string& section = "APP") {
    ProgramBuilder p;
    p.section(section);
    p.block(block_kind::kProcedure, "MAIN", caller_block(callee, 64));
    p.block(block_kind::kProcedure, "REC", recursive_block());
    p.block(block_kind::kProcedure, "BIG", std::vector<uint8_t>(160, 255));
    return p;
  };
  {
    SCOPED_TRACE("block names compare case-sensitively");
    ProgramBuilder p = program("rec");
    CodeAddress main = start(p, 4000);
    expect_fatal(fatal::kBlockNotFound, [&] { run_main(main); });
  }
  {
    SCOPED_TRACE("unknown section");
    ProgramBuilder p = program("REC", "OTHER");
    CodeAddress main = start(p, 4000);
    expect_fatal(fatal::kBlockNotFound, [&] { run_main(main); });
  }
  {
    SCOPED_TRACE("block longer than the pool");
    ProgramBuilder p = program("BIG");
    CodeAddress main = start(p, 128);
    expect_fatal(fatal::kMemoryExhausted, [&] { run_main(main); });
    EXPECT_EQ(cf.depth(), 0);
  }
  {
    SCOPED_TRACE("main block longer than the pool");
    ProgramBuilder p = program("REC");
    // The main block needs 64 bytes and is loaded by start() itself, so the call to start()
    // belongs inside the expectation.
    expect_fatal(fatal::kMemoryExhausted, [&] { start(p, 48); });
  }
  {
    SCOPED_TRACE("code file shorter than the directory");
    ProgramBuilder p = program("REC");
    CodeAddress main = start(p, 4000);
    // Main is already loaded, so the cut shows only when REC is read: 20 of its 48 bytes are left.
    // The failure must still unwind the frames and the argument level.
    file->bytes().resize(64 + 20);
    try {
      run_main(main);
      ADD_FAILURE() << "the short block ran";
    } catch (const RunFailure& e) {
      EXPECT_NE(std::string(e.what()).find("shorter than its directory"), std::string::npos) << e.what();
    }
    EXPECT_EQ(cf.depth(), 0);
    EXPECT_EQ(cf.frames().argument_level(), 0);
  }
}

TEST_F(CodePoolTest, AnAbortOutOfAProcedureUnwindsItsRun) {
  // Main evaluates an inline sequence that runs SUB; SUB aborts. SUB's block
  // goes to the base (64 + 48 is not below 100) and evicts main, which the
  // unwinding reads back at its old place.
  ProgramBuilder p;
  p.section("APP");
  BlockBuilder m;
  uint16_t sub = m.text("SUB"), app = m.text("APP");
  m.op(189, 9);
  m.op(101, sub).op(101, app).b({kRun, 0x80, kReturn});
  uint16_t jump = m.here() + 1;
  m.op(254, 0).b({91});  // not taken: the aborted evaluation returns 0
  m.patch(jump, m.here());
  m.b({probe::kRecord, kReturn});
  p.block(block_kind::kProcedure, "MAIN", m.bytes(64));
  BlockBuilder s;
  s.b({probe::kRecord, 0});
  p.block(block_kind::kProcedure, "SUB", s.bytes(48));
  CodeAddress main = start(p, 100);
  run_main(main);

  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].depth, 2);
  EXPECT_EQ(probes[0].level, 1);
  EXPECT_EQ(states[0], (std::vector<S>{S::kEvicted, S::kNoOwnBlock, S::kLoaded}));
  EXPECT_EQ(probes[1].depth, 0);
  EXPECT_EQ(probes[1].level, 0);
  EXPECT_EQ(states[1], (std::vector<S>{S::kLoaded}));
  EXPECT_EQ(cf.pending_error(), kErrorEvaluationAborted);
  EXPECT_EQ(pool.blocks_read(), 3u);
  EXPECT_EQ(pool.top(), pool.base() + 4);
}

}  // namespace
}  // namespace marlin::testing
