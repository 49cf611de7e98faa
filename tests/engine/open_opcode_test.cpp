#include <gtest/gtest.h>

#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "engine_fixture.h"

namespace marlin::testing {
namespace {

// Opcode 179 as a program runs it: the name Value pushed before, the mode
// byte as its operand. Two stand-in opcodes push the name and return.
class OpenOpcode : public EngineTest {
 protected:
  struct Program {
    FarPtr name;
  };
  static bool push_name(Interpreter& in, void* context) {
    in.push(static_cast<Program*>(context)->name);
    return false;
  }
  static bool stop(Interpreter& in, void*) {
    in.set_result(uint32_t(0));
    return true;
  }

  // Runs "push name; 179 mode; stop" and returns the interpreter's stack depth after it.
  void run(const std::string& name, uint8_t mode) {
    uint16_t seg = *mem_.allocate_bytes(256);
    FarPtr value{seg, 16};
    mem_.write16(value.linear() - 2, 3);  // TEXT
    mem_.write16(value, uint16_t(name.size()));
    for (size_t i = 0; i < name.size(); ++i) mem_.write8(value.plus(2 + int(i)), uint8_t(name[i]));
    program.name = value;
    FarPtr code{seg, 128};
    // Two built-in functions' slots stand in for the name push and the stop.
    uint8_t bytes[] = {op_byte(Op::ABS), op_byte(Op::OPENDB), mode, op_byte(Op::DIM)};
    for (size_t i = 0; i < sizeof bytes; ++i) mem_.write8(code.plus(int(i)), bytes[i]);
    OpcodeTable table;
    table.install(Op::ABS, &push_name, &program);
    table.install(Op::DIM, &stop);
    install_engine_opcodes(table, *engine_);
    Interpreter in(mem_, table);
    install_read_only_probe(in, *engine_);
    in.interpret(code);
    read_only_seen = in.database_read_only();
    EXPECT_EQ(in.stack_depth(), 0u);
  }
  Program program;
  bool read_only_seen = false;
};

TEST_F(OpenOpcode, OpensReadOnlyOrNot) {
  make_database("SHOP", "table T\n  N INTEGER\n");
  run("SHOP", 1);
  EXPECT_TRUE(db().is_open());
  EXPECT_TRUE(read_only_seen);
  run("SHOP", 0);
  EXPECT_TRUE(db().is_open());
  EXPECT_FALSE(read_only_seen);
  run("NOSUCHDB", 0);
  EXPECT_FALSE(db().is_open());
  EXPECT_EQ(reporter_.last_error(), 32);
}

}  // namespace
}  // namespace marlin::testing
