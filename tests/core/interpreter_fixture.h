#pragma once
// A complete interpreter for unit tests: memory, values, the control opcodes,
// a scripted console and a reporter that records what it was asked to write.
// Code is written into the address space with CodeWriter.
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "core/control_flow.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/run_switches.h"
#include "platform/clock.h"
#include "values/settings.h"
#include "values/value.h"

namespace marlin::testing {

// Keys are typed when read; `ahead` keys are already waiting.
class ScriptedConsole : public ConsolePort {
 public:
  std::deque<uint16_t> keys;
  int keys_waiting = 0;  // how many of the front keys count as typed ahead
  std::string screen_only_text;  // what was written inside the screen-only bracket
  std::string other_text;        // what was written outside it
  int screen_only_depth = 0;
  bool routed_to_screen = false;

  void put_text(const uint8_t* text, size_t n) override {
    (screen_only_depth > 0 ? screen_only_text : other_text).append(reinterpret_cast<const char*>(text), n);
  }
  void new_line() override { put_string("\n"); }
  void screen_only_begin() override { ++screen_only_depth; }
  void screen_only_end() override { --screen_only_depth; }
  void route_to_screen_only() override { routed_to_screen = true; }
  void sound_bell() override {}
  bool key_waiting() override { return keys_waiting > 0 && !keys.empty(); }
  uint16_t read_key() override {
    if (keys.empty()) throw std::runtime_error("key script exhausted");
    uint16_t k = keys.front();
    keys.pop_front();
    if (keys_waiting > 0) --keys_waiting;
    return k;
  }
  int cursor_row() const override { return 0; }
  int cursor_column() const override { return 0; }
  void set_cursor(int, int) override {}
  void place_hardware_cursor() override {}
  // As a console that knows its keyboard holds nothing: polls are answered
  // without asking key_waiting.
  void set_keys_quiet(bool quiet) { keys_quiet_ = quiet; }
};

class RecordingReporter : public ErrorReporter {
 public:
  std::vector<int> reported;  // pending ErrorCodes reported
  std::vector<int> fatal;     // fatal message numbers
  void report_pending_error(int16_t code) override { reported.push_back(code); }
  void write_fatal_message(int number) override { fatal.push_back(number); }
};

// Runs f and expects it to end with fatal error n.
template <class F>
void expect_fatal(int n, F&& f, const std::string& what = "") {
  try {
    f();
    ADD_FAILURE() << what << ": no fatal error " << n;
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, n) << what;
  }
}

inline constexpr uint16_t kEsc = 0x011B;
inline constexpr uint16_t kEnter = 0x1C0D;

// Writes bytes at consecutive offsets of one segment.
class CodeWriter {
 public:
  CodeWriter(AddressSpace& mem, FarPtr at) : mem_(mem), start_(at), at_(at) {}
  FarPtr start() const { return start_; }
  FarPtr here() const { return at_; }
  CodeWriter& b(std::initializer_list<int> bytes) {
    for (int v : bytes) byte(uint8_t(v));
    return *this;
  }
  CodeWriter& byte(uint8_t v) {
    mem_.write8(at_, v);
    at_.off = uint16_t(at_.off + 1);
    return *this;
  }
  CodeWriter& word(uint16_t v) { return byte(uint8_t(v)).byte(uint8_t(v >> 8)); }
  CodeWriter& op(uint8_t opcode, uint16_t w) { return byte(opcode).word(w); }
  CodeWriter& seek(uint16_t offset) {
    at_.off = offset;
    return *this;
  }

 private:
  AddressSpace& mem_;
  FarPtr start_;
  FarPtr at_;
};

// Opcodes used by the fixture's code (named here so the tests read plainly).
namespace op {
inline constexpr uint8_t kAbort = 0, kReturnEvaluated = 79, kEndStatement = 83, kReturnUnlessFalse = 88,
                         kSatisfied = 89, kJump = 90, kNoFunction = 91, kEntryConstant = 100,
                         kSegmentConstant = 101, kAbsJump = 106, kTrue = 132, kFalse = 165, kPair = 167,
                         kNegate = 173, kInlineData = 189, kReturn = 191, kReturnTop = 193,
                         kInteger = 213, kEndRun = 231, kEvalCondition = 243, kInlineEven = 250,
                         kBranch = 254, kNop = 255;
}

class InterpreterTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kCodeSeg = 0x3000;

  explicit InterpreterTest(uint32_t stack_entries = Interpreter::kDefaultStackEntries)
      : values(mem, settings, clock),
        control_state((values.arena().allocate(4000), values)),
        in(mem, (install_control_opcodes(table, control_state), table), stack_entries),
        cf(in, values.arena(), console, switches, reporter) {}

  CodeWriter code(uint16_t offset = 0) { return CodeWriter(mem, FarPtr{kCodeSeg, offset}); }

  // The INTEGER a result reference points at.
  int32_t integer_at(uint32_t result) { return values.read_int32(FarPtr::unpack(result)); }

  AddressSpace mem;
  Settings settings;
  platform::ManualClock clock;
  ValueSpace values;
  OpcodeTable table;
  ControlOpcodes control_state;
  Interpreter in;
  ScriptedConsole console;
  RunSwitches switches;
  RecordingReporter reporter;
  ControlFlow cf;
};

}  // namespace marlin::testing
