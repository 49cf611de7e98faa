#pragma once
// An application of a few blocks in a code file held in memory, with the
// variable store, the code pool, the variable opcodes and the procedure run
// installed on the interpreter fixture, and a few probe opcodes that let a
// test see from inside a block what depth, level and pool it runs in.
#include <map>
#include <string>
#include <vector>

#include "core/code_pool.h"
#include "core/descriptor.h"
#include "core/procedure_run.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "tests/core/interpreter_fixture.h"

namespace marlin::testing {

// Probe opcodes (absent commands in a real table).
namespace probe {
inline constexpr uint8_t kCountdown = 92;  // W: counter > 0: count down and go on; else jump to offset W
inline constexpr uint8_t kRecord = 93;     // record depth, argument level and the instruction pointer
inline constexpr uint8_t kPushEntry = 94;  // push the fixture's `pushed_entry`
}  // namespace probe

// One block: an absolute jump over its constants, the constants, the code;
// padded to a multiple of 16 bytes. Declare every constant before the code.
class BlockBuilder {
 public:
  // Payload offset of a TEXT constant (for opcode 100).
  uint16_t text(const std::string& s) {
    uint16_t at = uint16_t(3 + consts_.size() + 2);
    put16(consts_, kText);
    put16(consts_, uint16_t(s.size()));
    consts_.insert(consts_.end(), s.begin(), s.end());
    if (s.size() & 1) consts_.push_back(0);
    return at;
  }
  uint16_t here() const { return uint16_t(3 + consts_.size() + code_.size()); }
  BlockBuilder& b(std::initializer_list<int> bytes) {
    for (int v : bytes) code_.push_back(uint8_t(v));
    return *this;
  }
  BlockBuilder& op(uint8_t opcode, uint16_t w) {
    code_.push_back(opcode);
    put16(code_, w);
    return *this;
  }
  // Pushes the constant at payload offset `at`.
  BlockBuilder& push(uint16_t at) { return op(100, at); }
  // Patches the word operand that starts at block offset `at`.
  void patch(uint16_t at, uint16_t w) {
    size_t i = at - 3 - consts_.size();
    code_[i] = uint8_t(w);
    code_[i + 1] = uint8_t(w >> 8);
  }
  std::vector<uint8_t> bytes(size_t min_length = 0) const {
    std::vector<uint8_t> out{106};
    put16(out, uint16_t(3 + consts_.size()));
    out.insert(out.end(), consts_.begin(), consts_.end());
    out.insert(out.end(), code_.begin(), code_.end());
    if (out.size() < min_length) out.resize(min_length, 255);
    out.resize((out.size() + 15) / 16 * 16, 255);
    return out;
  }

 private:
  static void put16(std::vector<uint8_t>& v, uint16_t w) {
    v.push_back(uint8_t(w));
    v.push_back(uint8_t(w >> 8));
  }
  std::vector<uint8_t> consts_;
  std::vector<uint8_t> code_;
};

// Sections of blocks laid out one after another in the code file.
class ProgramBuilder {
 public:
  void section(const std::string& name) {
    close_section();
    open_ = descriptor.entries.size();
    descriptor.entries.push_back({block_kind::kSection, name, uint32_t(code.size()), 0, kNoDirectoryEntry});
  }
  void block(uint8_t kind, const std::string& name, const std::vector<uint8_t>& bytes) {
    descriptor.entries.push_back({kind, name, uint32_t(code.size()), uint16_t(bytes.size()), kNoDirectoryEntry});
    code.insert(code.end(), bytes.begin(), bytes.end());
  }
  void finish() {
    close_section();
    descriptor.entries.push_back({block_kind::kSection, "", uint32_t(code.size()), 0, kNoDirectoryEntry});
    link_directory_chains(descriptor);
  }

  Descriptor descriptor;
  std::vector<uint8_t> code;

 private:
  void close_section() {
    if (open_ == kNone) return;
    descriptor.entries[open_].length = uint16_t(code.size() - descriptor.entries[open_].offset);
    open_ = kNone;
  }
  static constexpr size_t kNone = size_t(-1);
  size_t open_ = kNone;
};

struct Probe {
  int depth;
  int level;
  FarPtr ip;
  uint16_t block_length;  // of the frame of the recording depth
};

class CodePoolTest : public InterpreterTest {
 protected:
  CodePoolTest()
      : store(mem, values, cf, clock),
        variable_ops(store, values, cf, false),
        pool(mem, cf),
        procedures(store, pool, values, cf) {
    EXPECT_TRUE(store.allocate({}));
    install_variable_opcodes(table, variable_ops);
    install_procedure_run(table, procedures);
    table.install(probe::kCountdown, &countdown, this);
    table.install(probe::kRecord, &record, this);
    table.install(probe::kPushEntry, &push_entry, this);
  }

  // Installs the program with a pool of `pool_size` bytes and reads its main
  // block (the first block of the first section).
  CodeAddress start(ProgramBuilder& p, uint32_t pool_size) {
    p.finish();
    file = std::make_unique<MemoryCodeFile>(p.code);
    pool.set_directory(p.descriptor);
    pool.allocate(pool_size, *file);
    return pool.load_main_block(p.descriptor.entries.at(1).length);
  }

  uint32_t run_main(CodeAddress main) { return in.interpret(main); }

  static bool countdown(Interpreter& in, void* c) {
    auto& t = *static_cast<CodePoolTest*>(c);
    uint16_t target = in.fetch_u16();
    if (t.counter > 0) {
      --t.counter;
    } else {
      in.jump_to_offset(target);
    }
    return false;
  }
  static bool record(Interpreter& in, void* c) {
    auto& t = *static_cast<CodePoolTest*>(c);
    t.probes.push_back({t.cf.depth(), t.cf.frames().argument_level(), in.ip(), t.cf.frames().current().block_length});
    std::vector<BlockState> states;
    for (int d = 0; d <= t.cf.depth(); ++d) states.push_back(t.cf.frames().frame(d).block_state);
    t.states.push_back(states);
    return false;
  }
  static bool push_entry(Interpreter& in, void* c) {
    in.push(static_cast<CodePoolTest*>(c)->pushed_entry);
    return false;
  }

  VariableStore store;
  VariableOpcodes variable_ops;
  CodePool pool;
  ProcedureRun procedures;
  std::unique_ptr<MemoryCodeFile> file;

  int counter = 0;
  std::vector<Probe> probes;
  std::vector<std::vector<BlockState>> states;
  FarPtr pushed_entry;
};

}  // namespace marlin::testing
