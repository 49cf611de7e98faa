// Compiled straight-line code against the interpreter: every scenario runs
// in two identical worlds, one with the compiled forms switched off, and all
// that the code can leave behind must agree.
#include "core/compiled_sequences.h"

#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "core/value_opcodes.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "platform/signals.h"
#include "tests/core/interpreter_fixture.h"
#include "values/conversion.h"

namespace marlin::testing {
namespace {

constexpr uint8_t kFetch = 102, kAssign = 169, kEos = 83, kAdd = 71, kSub = 72, kMul = 73, kEq = 121, kNe = 122,
                  kGeConverting = 116, kLt = 125, kGt = 124, kCond = 88, kNegated = 173, kSatisfied = 89, kData = 189,
                  kTest = 254, kReturn = 191, kReturnTop = 193, kZero = 211, kSmall = 213, kEntry = 100, kSegment = 101;
constexpr uint16_t kSeg = 0x3000;

// Counts the polls, and lets a key become waiting at one of them: the
// compiled forms must poll exactly where the interpreted instructions do.
class PolledConsole : public ScriptedConsole {
 public:
  int polls = 0;
  int key_arrives_at = 0;  // the poll at which the first key becomes waiting
  int terminated_at = 0;   // the poll at which the run is asked to end
  bool key_waiting() override {
    if (++polls == key_arrives_at) keys_waiting = 1;
    if (polls == terminated_at) platform::detail::g_termination_request = 15;
    platform::end_run_if_asked();  // as the console's keyboard does
    return ScriptedConsole::key_waiting();
  }
  // As a console whose keyboard is known to hold nothing: the polls are
  // answered without asking it.
  void mark_quiet() { keys_quiet_ = true; }
};

struct World {
  explicit World(bool compiled, bool text_copy = false, uint32_t stack = Interpreter::kDefaultStackEntries)
      : values(mem, settings, clock),
        control_state((values.arena().allocate(600), values)),
        value_ops(values),
        in(mem, table, stack),
        cf(in, values.arena(), console, switches, reporter),
        store(mem, values, cf, clock),
        variable_ops(store, values, cf, text_copy),
        forms(in, cf, store, values) {
    store.allocate({});
    install_control_opcodes(table, control_state);
    install_value_opcodes(table, value_ops);
    install_variable_opcodes(table, variable_ops);
    forms.attach();
    forms.set_enabled(compiled);
  }
  CompiledSequences& compiled() { return forms; }

  AddressSpace mem;
  Settings settings;
  platform::ManualClock clock;
  ValueSpace values;
  OpcodeTable table;
  ControlOpcodes control_state;
  ValueOpcodes value_ops;
  Interpreter in;
  PolledConsole console;
  RunSwitches switches;
  RecordingReporter reporter;
  ControlFlow cf;
  VariableStore store;
  VariableOpcodes variable_ops;
  CompiledSequences forms;
};

// Writes code and TEXT or INTEGER constants into the code segment.
class Code {
 public:
  explicit Code(World& w) : w_(w), out_(w.mem, FarPtr{kSeg, 0}) {}
  CodeWriter& out() { return out_; }
  uint16_t text(const std::string& s) {
    const uint16_t at = constants_;
    w_.mem.write16(FarPtr{kSeg, at}, kText);
    w_.mem.write16(FarPtr{kSeg, uint16_t(at + 2)}, uint16_t(s.size()));
    for (size_t k = 0; k < s.size(); ++k) w_.mem.write8(FarPtr{kSeg, uint16_t(at + 4 + k)}, uint8_t(s[k]));
    constants_ = uint16_t(at + 4 + (s.size() + 1) / 2 * 2);
    return uint16_t(at + 2);
  }
  uint16_t integer(uint32_t bits) {
    const uint16_t at = constants_;
    integers.push_back(uint16_t(at + 2));
    w_.mem.write16(FarPtr{kSeg, at}, kInteger);
    w_.mem.write32(FarPtr{kSeg, uint16_t(at + 2)}, bits);
    constants_ = uint16_t(at + 6);
    return uint16_t(at + 2);
  }
  uint16_t currency(const CurrencyDigits& d) {
    const uint16_t at = constants_;
    w_.mem.write16(FarPtr{kSeg, at}, kCurrency);
    for (size_t k = 0; k < 4; ++k) w_.mem.write16(FarPtr{kSeg, uint16_t(at + 2 + 2 * k)}, uint16_t(d.w[k]));
    constants_ = uint16_t(at + 10);
    return uint16_t(at + 2);
  }
  // SET name = <expression>: the expression's bytes as given.
  Code& set(uint16_t name, std::initializer_list<int> expression, bool eos = true) {
    out_.op(kEntry, name).b(expression).byte(kAssign);
    if (eos) out_.byte(kEos);
    return *this;
  }
  // DATA { sequence } TEST target; returns the offset of the sequence.
  uint16_t test(std::initializer_list<int> sequence, uint16_t target) {
    out_.op(kData, uint16_t(sequence.size()));
    const uint16_t at = out_.here().off;
    out_.b(sequence);
    out_.op(kTest, target);
    return at;
  }

  std::vector<uint16_t> integers;  // where each INTEGER constant is

 private:
  World& w_;
  CodeWriter out_;
  uint16_t constants_ = 0x8000;
};

// An operand word as two bytes of a sequence.
int lo(uint16_t w) { return w & 0xFF; }
int hi(uint16_t w) { return w >> 8; }

std::string outcome(const std::function<uint32_t()>& run) {
  try {
    return "returned " + std::to_string(run());
  } catch (const FatalError& e) {
    return "fatal " + std::to_string(e.number);
  } catch (const AbortEvaluation& e) {
    return "abort " + std::to_string(e.code) + "/" + std::to_string(e.pending);
  } catch (const EndOfRun&) {
    return "end of run";
  } catch (const platform::TerminationRequested&) {
    return "terminated";
  }
}

// Everything the code can change that anyone can see afterwards.
std::string state_of(World& w, const std::vector<std::string>& names) {
  std::ostringstream o;
  for (const std::string& n : names) {
    const uint16_t r = w.store.find_variable(n);
    o << n << "=";
    if (is_lookup_code(r)) {
      o << "none ";
      continue;
    }
    const FarPtr v = w.store.entry_value(r);
    o << w.values.type_of(v) << ":";
    for (uint8_t b : w.mem.bytes(v, 8)) o << int(b) << ",";
    o << display_text(w.values, v) << " ";
  }
  const ArenaState a = w.values.arena().state();
  o << "ip=" << w.in.ip().seg << ":" << w.in.ip().off << " stack=" << w.in.stack_depth() << " arena=" << a.top << "/"
    << a.count << " pending=" << w.cf.pending_error() << " last=" << w.cf.last_error()
    << " context=" << int(w.cf.frames().type_context()) << " depth=" << w.cf.depth()
    << " evaluations=" << w.cf.evaluations_active() << " reported=";
  for (int c : w.reporter.reported) o << c << ",";
  o << " text=" << w.console.screen_only_text << "|" << w.console.other_text << " keys=" << w.console.keys.size()
    << " polls=" << w.console.polls;
  return o.str();
}

struct Scenario {
  const char* what;
  // Writes the code and sets the world up; returns the entry to run.
  std::function<FarPtr(World&, Code&)> build;
  // Optional: between a first and a second run (change code or Variables).
  std::function<void(World&, Code&)> between = nullptr;
  bool expect_compiled = true;  // some form ran in the compiled world
};

void expect_same(const Scenario& s, bool text_copy = false, uint32_t stack = Interpreter::kDefaultStackEntries) {
  SCOPED_TRACE(s.what);
  const std::vector<std::string> names{"I", "J", "K", "T", "LIMIT"};
  auto world_run = [&](World& w) {
    platform::detail::g_termination_request = 0;  // a request is for one run
    Code code(w);
    const FarPtr entry = s.build(w, code);
    std::string trace = outcome([&] { return w.in.interpret(entry); });
    trace += " " + state_of(w, names);
    if (s.between) {
      s.between(w, code);
      trace += " | " + outcome([&] { return w.in.interpret(entry); });
      trace += " " + state_of(w, names);
    }
    return trace;
  };
  auto interpreted = std::make_unique<World>(false, text_copy, stack);
  auto compiled = std::make_unique<World>(true, text_copy, stack);
  const std::string compiled_run = world_run(*compiled);
  EXPECT_EQ(compiled_run, world_run(*interpreted));
  platform::detail::g_termination_request = 0;
  if (s.expect_compiled) EXPECT_GT(compiled->compiled().runs(), 0u);
  EXPECT_EQ(interpreted->compiled().runs(), 0u);
}

// SET I = 0, then I = I + step until the tested sequence fails; each
// statement and each test is compiled.
FarPtr counting_loop(Code& c, uint32_t limit_bits, uint8_t comparison = kGeConverting, uint8_t ending = kCond,
                     uint32_t start = 0) {
  const uint16_t i = c.text("I"), one = c.integer(1), limit = c.integer(limit_bits), from = c.integer(start);
  if (start == 0) {
    c.set(i, {kZero});
  } else {
    c.set(i, {kEntry, lo(from), hi(from)});
  }
  const uint16_t loop = c.out().here().off;
  c.set(i, {kEntry, lo(i), hi(i), kFetch, kEntry, lo(one), hi(one), kAdd});
  c.test({kSegment, lo(i), hi(i), kFetch, kSegment, lo(limit), hi(limit), comparison, ending}, loop);
  // The address the last TEST left on the stack.
  c.out().byte(kReturnTop);
  return FarPtr{kSeg, 0};
}

TEST(CompiledSequences, LoopsAgreeWithTheInterpreter) {
  const Scenario cases[] = {
      {"counting to 50", [](World&, Code& c) { return counting_loop(c, 50); }},
      {"a limit already reached", [](World&, Code& c) { return counting_loop(c, 0); }},
      {"a negative limit, LT ending in 173",
       [](World&, Code& c) { return counting_loop(c, uint32_t(-3), kLt, kNegated); }},
      {"EQ with 89: one turn", [](World&, Code& c) { return counting_loop(c, 7, kEq, kSatisfied); }},
      {"NE", [](World&, Code& c) { return counting_loop(c, 9, kNe); }},
      {"counting past the INTEGER range: the null of overflow is the interpreter's, then a null comparison",
       [](World&, Code& c) { return counting_loop(c, 999'999'999, kGeConverting, kCond, 999'999'990); }},
  };
  for (const Scenario& s : cases) expect_same(s);
  // A termination request ends an endless loop at the next poll, whether
  // the keyboard is asked or its answers are taken as they stand.
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    expect_same({"a termination request in a loop without end", [quiet](World& w, Code& c) {
                   w.store.assign_integer("I", 0);
                   if (quiet) {
                     w.console.mark_quiet();
                     platform::detail::g_termination_request = 15;
                   }
                   w.console.terminated_at = 41;
                   return counting_loop(c, 999'999'999);
                 }});
  }
  // A guard that fails on a later turn (here the sum leaves the range) hands
  // the statement to the interpreter at its start, where the TEST has just
  // sent it: the endless loop of nulls that follows ends by a termination
  // request.
  expect_same({"overflow on a later turn of the loop", [](World& w, Code& c) {
                 w.console.terminated_at = 41;
                 return counting_loop(c, 999'999'999, kGt, kCond, 999'999'997);
               }});
  // Each TEST leaves its sequence's address on the stack until the next
  // ASSIGN empties the region: a small stack holds only when it does.
  expect_same(cases[0], false, 6);
}

TEST(CompiledSequences, OverflowBecomesNullOrDoubleAsTheSettingSays) {
  for (bool to_double : {false, true}) {
    SCOPED_TRACE(to_double);
    expect_same({"sums, differences and products at the ends of the range",
                 [to_double](World& w, Code& c) {
                   w.settings.int_overflow_to_double = to_double;
                   w.store.assign_integer("J", 0);
                   w.store.assign_integer("K", 0);
                   const uint16_t i = c.text("I"), big = c.integer(999'999'998), five = c.integer(5);
                   c.set(i, {kEntry, lo(big), hi(big)});
                   c.set(i, {kEntry, lo(i), hi(i), kFetch, kEntry, lo(five), hi(five), kAdd});
                   c.set(i, {kEntry, lo(big), hi(big), kEntry, lo(five), hi(five), kSub});
                   // Products: in range, just out of it (a DOUBLE whatever the
                   // setting), negative.
                   const uint16_t j = c.text("J"), k = c.text("K"), a = c.integer(31622),
                                  b = c.integer(uint32_t(-31623));
                   c.set(j, {kEntry, lo(a), hi(a), kEntry, lo(a), hi(a), kMul});
                   c.set(k, {kEntry, lo(j), hi(j), kFetch, kSmall, 2, kMul});
                   c.set(j, {kEntry, lo(a), hi(a), kEntry, lo(b), hi(b), kMul});
                   c.set(k, {kEntry, lo(j), hi(j), kFetch, kEntry, lo(five), hi(five), kSub, kSmall, 3, kMul});
                   c.out().byte(kReturn);
                   return FarPtr{kSeg, 0};
                 },
                 nullptr, true});
  }
}

// One statement SET J = I - 2 + K (I and K fetched) and one test of I, run
// against Variables set up in every way the guards must catch.
FarPtr statement_and_test(Code& c) {
  const uint16_t i = c.text("I"), j = c.text("J"), k = c.text("K"), two = c.integer(2);
  c.set(j, {kEntry, lo(i), hi(i), kFetch, kEntry, lo(two), hi(two), kSub, kEntry, lo(k), hi(k), kFetch, kAdd});
  // Not satisfied: past the SET K = 1 that follows.
  const uint16_t end = uint16_t(c.out().here().off + 3 + 8 + 3 + 7);
  c.test({kSegment, lo(i), hi(i), kFetch, kSmall, 4, kGeConverting, kCond}, end);
  c.set(k, {kSmall, 1});
  c.out().byte(kReturn);
  return FarPtr{kSeg, 0};
}

// The same with I = 9, J = 0 and K = 3: everything compiles and runs.
FarPtr statement_and_test_on_integers(World& w, Code& c) {
  w.store.assign_integer("I", 9);
  w.store.assign_integer("K", 3);
  w.store.assign_integer("J", 0);
  return statement_and_test(c);
}

TEST(CompiledSequences, GuardsLeaveEveryOtherCaseToTheInterpreter) {
  struct Setup {
    const char* what;
    std::function<void(World&)> set;
    bool compiled;
  };
  // INTEGER Variables assigned in the order given.
  auto integers = [](World& w, std::initializer_list<std::pair<const char*, int32_t>> values) {
    for (const auto& [name, value] : values) w.store.assign_integer(name, value);
  };
  const Setup setups[] = {
      {"all INTEGERs", [&](World& w) { integers(w, {{"I", 9}, {"K", 3}, {"J", 0}}); }, true},
      {"the target does not exist yet", [&](World& w) { integers(w, {{"I", 9}, {"K", 3}}); }, true},
      {"the target is a TEXT",
       [&](World& w) {
         integers(w, {{"I", 9}, {"K", 3}});
         w.store.assign_text("J", "x");
       },
       true},
      {"the target is a DOUBLE",
       [&](World& w) {
         integers(w, {{"I", 9}, {"K", 3}});
         w.store.declare("J", kDouble);
       },
       true},
      {"a null operand",
       [&](World& w) {
         integers(w, {{"I", 9}});
         w.store.declare("K", kInteger);
         integers(w, {{"J", 0}});
       },
       true},
      {"a TEXT operand",
       [&](World& w) {
         integers(w, {{"I", 9}});
         w.store.assign_text("K", "3");
         integers(w, {{"J", 0}});
       },
       false},
      {"an undefined operand", [&](World& w) { integers(w, {{"I", 9}, {"J", 0}}); }, false},
      {"the error variable named I",
       [&](World& w) {
         integers(w, {{"K", 3}});
         w.store.set_error_variable("I");
       },
       false},
      {"a pending error reported at the EOS",
       [&](World& w) {
         integers(w, {{"I", 1}, {"K", 3}, {"J", 0}});
         w.cf.set_pending_error(2059);
       },
       true},
      {"a null Variable tested",
       [&](World& w) {
         w.store.declare("I", kInteger);
         integers(w, {{"K", 3}, {"J", 0}});
       },
       false},
  };
  for (const Setup& s : setups) {
    expect_same({s.what,
                 [&s](World& w, Code& c) {
                   s.set(w);
                   return statement_and_test(c);
                 },
                 nullptr, s.compiled});
  }
}

TEST(CompiledSequences, ChangedCodeAndVariablesBetweenRuns) {
  auto base = statement_and_test_on_integers;
  const Scenario cases[] = {
      {"a constant overwritten", base, [](World& w, Code& c) { w.mem.write32(FarPtr{kSeg, c.integers[0]}, 7); }},
      {"an opcode overwritten (SUB becomes ADD)", base, [](World& w, Code&) { w.mem.write8(FarPtr{kSeg, 10}, kAdd); }},
      {"the code of the block replaced", base,
       [](World&, Code& c) {
         c.out().seek(0);
         const uint16_t i = c.text("I");
         c.set(i, {kSmall, 42});
         c.out().byte(kReturn);
       }},
      {"a Variable removed", base, [](World& w, Code&) { w.store.remove_variable("K"); }},
      {"a Variable retyped", base, [](World& w, Code&) { w.store.declare("K", kDouble); }},
      {"a Variable removed and made again elsewhere", base,
       [](World& w, Code&) {
         w.store.remove_variable("I");
         w.store.assign_integer("Q", 1);
         w.store.assign_integer("I", 100);
       }},
      {"the store cleared", base, [](World& w, Code&) { w.store.clear_variables(); }},
      {"the error variable switched on", base, [](World& w, Code&) { w.store.set_error_variable("K"); }},
      {"an opcode installed anew", base,
       [](World& w, Code&) { w.table.install(kSub, w.table[kAdd].handler, w.table[kAdd].context); }},
  };
  for (const Scenario& s : cases) expect_same(s);
}

TEST(CompiledSequences, APlaceIsItsSegmentAndOffset) {
  // One statement reached from two blocks whose entries both have offset 0:
  // kSeg:0 jumps to kSeg:40, and (kSeg + 2):0 to (kSeg + 2):20, the same
  // byte. From the second, the segment constants lie 32 bytes higher: there
  // the name is K and the number 6.
  constexpr uint8_t kAbsoluteJump = 106;
  expect_same({"one linear address, two segments",
               [](World& w, Code& c) {
                 w.store.assign_integer("J", 0);
                 w.store.assign_integer("K", 0);
                 const uint16_t j = c.text("J"), five = c.integer(5);
                 c.out().op(kAbsoluteJump, 0x40);
                 c.out().seek(0x20).op(kAbsoluteJump, 0x20);
                 c.out().seek(0x40).op(kSegment, j).op(kSegment, five).b({kAssign, kEos, kReturn});
                 const FarPtr higher{kSeg, uint16_t(j - 2 + 32)};
                 w.mem.write16(higher, kText);
                 w.mem.write16(higher.plus(2), 1);
                 w.mem.write8(higher.plus(4), 'K');
                 w.mem.write16(higher.plus(6), kInteger);
                 w.mem.write32(higher.plus(8), 6);
                 return FarPtr{kSeg, 0};
               },
               [](World& w, Code&) { w.in.interpret(FarPtr{kSeg + 2, 0}); }});
}

TEST(CompiledSequences, LimitsOfTheRunAreTheInterpreters) {
  auto base = statement_and_test_on_integers;
  expect_same({"condition analysis on", [&](World& w, Code& c) {
                 w.in.set_condition_analysis(true);
                 return base(w, c);
               }, nullptr, false});
  expect_same({"the arena full before the statement", [&](World& w, Code& c) {
                 FarPtr entry = base(w, c);
                 // No room for the one temporary the statement makes: fatal error 2.
                 while (w.values.arena().used_bytes() + 6 < w.values.arena().size()) w.values.new_integer(1);
                 w.cf.frames().current().arena = w.values.arena().state();
                 return entry;
               }, nullptr, false});
  expect_same({"the nested evaluation one depth too deep", [&](World& w, Code& c) {
                 for (int d = 0; d < CallFrames::kMaxDepths - 1; ++d) w.cf.enter_depth(CallFrames::kNoTypeContext);
                 return base(w, c);
               }, nullptr, true});
  // The statement needs three entries on the stack.
  expect_same({"a stack of two entries", base, nullptr, false}, false, 2);
  expect_same({"text-copy mode", base}, true);
  expect_same({"a temporary and a type context left from before the statement", [&](World& w, Code& c) {
                 w.values.new_integer(5);
                 w.cf.frames().set_type_context(kInteger);
                 return base(w, c);
               }});
  // A key that becomes waiting at the TEST's poll: the question comes there,
  // and the QUIT prompt at the next EOS.
  expect_same({"a key waiting at a TEST", [](World& w, Code& c) {
                 w.console.keys = {kEnter, kEsc, kEsc};
                 w.console.key_arrives_at = 6;
                 return counting_loop(c, 50);
               }});
  // The first EOS asks; ESC to the abort question, then to the QUIT prompt.
  expect_same({"a key waiting at the EOS: the abort question", [&](World& w, Code& c) {
                 w.console.keys = {kEnter, kEsc, kEsc};
                 w.console.keys_waiting = 1;
                 return base(w, c);
               }});
}

TEST(CompiledSequences, EdgeBitPatternsAreComputedAsTheInterpreterDoes) {
  // INT32_MIN and other INTEGERs outside the range are not nulls: sums,
  // differences and products of them that land in the range are kept,
  // the others are left to the interpreter.
  constexpr uint32_t kMin = 0x80000000u;
  expect_same({"INT32_MIN, 2 000 000 000 and the null's neighbours",
               [](World& w, Code& c) {
                 w.store.assign_integer("K", int32_t(kMin));
                 w.store.assign_integer("I", 0);
                 w.store.assign_integer("J", 0);
                 w.store.assign_integer("T", 0);
                 w.store.assign_integer("LIMIT", 0);
                 const uint16_t i = c.text("I"), j = c.text("J"), k = c.text("K"), t = c.text("T"),
                                limit = c.text("LIMIT"), min = c.integer(kMin), big = c.integer(2'000'000'000),
                                half = c.integer(1'500'000'000), below_null = c.integer(0x7FFFFFFEu),
                                minus_one = c.integer(uint32_t(-1));
                 c.set(j, {kEntry, lo(min), hi(min), kEntry, lo(min), hi(min), kSub});
                 c.set(i, {kEntry, lo(k), hi(k), kFetch, kEntry, lo(k), hi(k), kFetch, kSub});
                 c.set(t, {kEntry, lo(big), hi(big), kEntry, lo(half), hi(half), kSub});
                 c.set(limit, {kEntry, lo(k), hi(k), kFetch, kSmall, 0, kMul});
                 c.set(j, {kEntry, lo(min), hi(min), kEntry, lo(minus_one), hi(minus_one), kMul});
                 c.set(i, {kEntry, lo(below_null), hi(below_null), kEntry, lo(below_null), hi(below_null), kSub});
                 c.set(t, {kEntry, lo(below_null), hi(below_null), kSmall, 1, kAdd});
                 // K < -1 is true for INT32_MIN: J is not set to 1.
                 const uint16_t after = uint16_t(c.out().here().off + 3 + 9 + 3 + 7);
                 c.test({kSegment, lo(k), hi(k), kFetch, kSegment, lo(minus_one), hi(minus_one), kLt, kNegated},
                        after);
                 c.set(j, {kSmall, 1});
                 c.set(k, {kEntry, lo(big), hi(big)});
                 c.out().byte(kReturn);
                 return FarPtr{kSeg, 0};
               }});
}

TEST(CompiledSequences, ArgumentNamesFollowTheProcedureLevel) {
  // "%1" names another Variable at each argument level, with no change to
  // the store in between.
  expect_same({"%1 read at level 0, then at level 1",
               [](World& w, Code& c) {
                 w.store.assign_integer("J", 0);
                 w.store.assign_integer("K", 0);
                 w.store.assign_integer("%1-0", 10);
                 w.store.assign_integer("%1-1", 20);
                 const uint16_t j = c.text("J"), k = c.text("K"), arg = c.text("%1");
                 c.set(k, {kSmall, 1});
                 c.set(j, {kEntry, lo(arg), hi(arg), kFetch, kSmall, 1, kAdd});
                 c.out().byte(kReturn);
                 return FarPtr{kSeg, 0};
               },
               [](World& w, Code&) { w.cf.frames().raise_argument_level(); }});
}

TEST(CompiledSequences, ALoopThatReadsItsTargetThroughAConstant) {
  // The TEST reads I through a constant that is I's own payload: the loop
  // may not take that constant as it was when the form was built. The code
  // lies in a segment from which I's payload is a segment constant.
  expect_same({"SET I = I + 1 until the constant at I's address reaches 50",
               [](World& w, Code&) {
                 w.store.assign_integer("I", 0);
                 w.console.terminated_at = 500;  // should the loop never end
                 const uint32_t payload = w.store.variable_value("I").linear();
                 const uint16_t seg = uint16_t((payload >> 4) - 0x100);
                 const uint16_t at_i = uint16_t(payload - uint32_t(seg) * 16);
                 CodeWriter out(w.mem, FarPtr{seg, 0xF000});
                 const FarPtr name{seg, 0xF102}, limit{seg, 0xF202};
                 w.mem.write16(name.plus(-2), kText);
                 w.mem.write16(name, 1);
                 w.mem.write8(name.plus(2), 'I');
                 w.mem.write16(limit.plus(-2), kInteger);
                 w.mem.write32(limit, 50);
                 out.op(kSegment, name.off).op(kSegment, name.off).byte(kFetch).b({kSmall, 1, kAdd, kAssign, kEos});
                 out.op(kData, 8).op(kSegment, at_i).op(kSegment, limit.off).b({kGeConverting, kCond});
                 out.op(kTest, 0xF000).byte(kReturnTop);
                 return FarPtr{seg, 0xF000};
               }});
}

// Random programs of statements and tests over Variables of every kind,
// INTEGERs at the edges of the range and operators the forms do not know,
// with keys arriving at random polls and a change between two runs.
FarPtr random_program(World& w, Code& c, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](auto... options) {
    const int all[] = {int(options)...};
    return all[rng() % sizeof...(options)];
  };
  const char* names[] = {"I", "J", "K", "T", "LIMIT"};
  for (const char* n : names) {
    switch (rng() % 10) {
      case 0: w.store.declare(n, kInteger); break;  // null
      case 1: w.store.assign_text(n, "3"); break;
      case 2: w.store.declare(n, kDouble); break;
      case 3: break;  // undefined
      case 4:
      case 5: w.store.assign_integer(n, pick(999'999'996, -999'999'997, 0x80000000u)); break;
      default: w.store.assign_integer(n, int32_t(rng() % 7) - 3); break;
    }
  }
  // S is a TEXT most of the time, for the text tests.
  const char* texts[] = {"PARIS", "paris  ", "P*X", "PARI", "3"};
  if (rng() % 5 != 0) w.store.assign_text("S", texts[rng() % 5]);
  std::vector<uint16_t> name_at, number_at, text_at;
  for (const char* n : names) name_at.push_back(c.text(n));
  const uint16_t s_at = c.text("S");
  const CurrencyDigits amounts[] = {{{1234, 0, 0, 0}}, {{-1, -9999, 0, 0}}, {{9999, 9999, 9999, 9999}}, {{0, 0, 0, 0}}};
  std::vector<uint16_t> currency_at;
  for (const CurrencyDigits& d : amounts) currency_at.push_back(c.currency(d));
  if (rng() % 2) {
    w.store.remove_variable("T");
    w.store.assign("T", w.values.new_currency(amounts[rng() % 4]));
    w.values.arena().restore({});
  }
  for (const char* t : {"PARIS", "paris", "P*", "3"}) text_at.push_back(c.text(t));
  for (uint32_t v : {0u, 1u, 2u, 50u, uint32_t(-1), 999'999'999u, uint32_t(-999'999'999), 1'000'000'000u, 0x80000000u,
                     0x7FFFFFFEu, 0x7FFFFFFFu, 31622u, uint32_t(-31623)})
    number_at.push_back(c.integer(v));
  CodeWriter& out = c.out();
  auto operand = [&](uint8_t constant) {
    const uint16_t name = name_at[rng() % name_at.size()];
    switch (rng() % 5) {
      case 0: out.op(constant, number_at[rng() % number_at.size()]); break;
      case 1: out.b({kSmall, int(rng() % 256)}); break;
      case 2: out.byte(kZero); break;
      default: out.op(constant, name).byte(kFetch); break;
    }
  };
  auto expression = [&](uint8_t constant) {
    operand(constant);
    for (int n = int(rng() % 3); n > 0; --n) {
      operand(constant);
      out.byte(uint8_t(pick(kAdd, kSub, kMul, kAdd, kSub, kMul, 74, 75)));
    }
  };
  const int statements = 1 + int(rng() % 3);
  std::vector<uint16_t> forward;  // TEST operands that become the end
  for (int s = 0; s < statements; ++s) {
    const uint16_t start = out.here().off;
    const uint16_t target = name_at[rng() % name_at.size()];
    out.op(uint8_t(pick(kEntry, kSegment)), target);
    if (rng() % 5 == 0) {
      // A CURRENCY sum: T (a CURRENCY half the time) and an amount.
      const uint16_t amount = currency_at[rng() % currency_at.size()];
      if (rng() % 2) {
        out.op(kEntry, name_at[3]).byte(kFetch).op(kSegment, amount);
      } else {
        out.op(kSegment, amount).op(kEntry, name_at[3]).byte(kFetch);
      }
      out.byte(uint8_t(pick(kAdd, kSub)));
    } else if (rng() % 2) {
      // A counter: the target itself and a step.
      out.op(kEntry, target).byte(kFetch).b({kSmall, int(rng() % 3)}).byte(uint8_t(pick(kAdd, kSub)));
    } else {
      expression(kEntry);
    }
    out.byte(kAssign);
    if (rng() % 8 != 0) out.byte(kEos);
    if (rng() % 3 == 0) continue;
    out.op(kData, 0);
    const uint16_t length_at = uint16_t(out.here().off - 2), sequence = out.here().off;
    const bool counter_test = rng() % 2;
    const bool text_test = rng() % 4 == 0;
    if (text_test) {
      // A Variable against a TEXT constant, either first.
      const uint16_t name = rng() % 4 ? s_at : name_at[rng() % name_at.size()];
      const uint16_t text = text_at[rng() % text_at.size()];
      if (rng() % 2) {
        out.op(kSegment, name).byte(kFetch).op(kSegment, text);
      } else {
        out.op(kSegment, text).op(kSegment, name).byte(kFetch);
      }
      out.byte(uint8_t(pick(kEq, kNe, kLt, 114, 115, 118)));
    } else if (counter_test) {
      out.op(kSegment, target).byte(kFetch).op(kSegment, number_at[rng() % number_at.size()]);
    } else {
      expression(kSegment);
    }
    if (!text_test && (counter_test || rng() % 4 != 0)) {
      if (!counter_test) expression(kSegment);
      out.byte(uint8_t(pick(kEq, kNe, kLt, kGt, kGeConverting, 123, 126)));
    }
    out.byte(uint8_t(pick(kCond, kNegated, kSatisfied)));
    w.mem.write16(FarPtr{kSeg, length_at}, uint16_t(out.here().off - sequence));
    out.op(kTest, start);
    if (rng() % 3 == 0) forward.push_back(uint16_t(out.here().off - 2));
  }
  for (uint16_t at : forward) w.mem.write16(FarPtr{kSeg, at}, out.here().off);
  out.byte(kReturnTop);
  for (int k = 0; k < 24; ++k) w.console.keys.push_back(k % 3 == 1 ? kEsc : kEnter);
  w.console.key_arrives_at = rng() % 2 ? int(rng() % 60) : 0;
  w.console.terminated_at = 400;
  // The limits near their ends: an arena with room for a few temporaries,
  // a depth close to the last.
  if (rng() % 4 == 0) {
    const uint32_t room = 6 * (rng() % 4) + rng() % 6;
    while (w.values.arena().used_bytes() + 6 + room < w.values.arena().size()) w.values.new_integer(1);
    w.cf.frames().current().arena = w.values.arena().state();
  }
  if (rng() % 4 == 0)
    for (int d = CallFrames::kMaxDepths - 1 - int(rng() % 3); d > 0; --d) w.cf.enter_depth(CallFrames::kNoTypeContext);
  return FarPtr{kSeg, 0};
}

TEST(CompiledSequences, RandomProgramsAgreeWithTheInterpreter) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    expect_same({"a random program",
                 [seed](World& w, Code& c) { return random_program(w, c, seed); },
                 [seed](World& w, Code& c) {
                   std::mt19937 rng(seed * 7919);
                   switch (rng() % 4) {
                     case 0: w.store.assign_integer("I", int32_t(rng() % 5)); break;
                     case 1: w.store.declare("J", kDouble); break;
                     case 2: w.mem.write32(FarPtr{kSeg, c.integers[rng() % c.integers.size()]}, rng() % 9); break;
                     default: w.store.remove_variable("K"); break;
                   }
                   w.console.polls = 0;
                 },
                 false},
                false, 3 + seed % 8);
  }
}

// IF T = "PARIS" and its kin: a tested sequence comparing a fetched TEXT
// Variable with a TEXT constant, either first, plain and converting, under
// both case rules; then the Variable's text, the case rule and the wildcard
// character change before a second run. The two ends of the TEST stop at
// different places, which the comparison of the worlds sees.
TEST(CompiledSequences, TextTestsAgreeWithTheInterpreter) {
  struct Variable {
    const char* what;
    std::function<void(World&)> set;
    bool compiles;
  };
  auto text = [](const char* s) { return [s](World& w) { w.store.assign_text("T", s); }; };
  const Variable variables[] = {
      {"PARIS", text("PARIS"), true},
      {"paris", text("paris"), true},
      {"trailing blanks", text("PARIS  "), true},
      {"shorter", text("PARI"), true},
      {"longer", text("PARISIAN"), true},
      {"wildcards", text("P*"), true},
      {"one character", text("Q"), true},
      {"the null marker", text("\xFF\xFF\xFF\x7F" "X"), false},
      {"a NOTE",
       [](World& w) {
         const std::string s = "PARIS";
         w.store.assign("T", w.values.new_value(kNote, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size())));
         w.values.arena().restore({});
       },
       false},
      {"an INTEGER", [](World& w) { w.store.assign_integer("T", 5); }, false},
      {"undefined", [](World&) {}, false},
  };
  const char* constants[] = {"PARIS", "paris", "P*", "P?RIS", "PARIS  ", "Q", "\xFF\xFF\xFF\x7F"};
  const uint8_t kEqConverting = 114, kNeConverting = 115, kLtConverting = 118;
  const uint8_t comparisons[] = {kEqConverting, kNeConverting, kLtConverting, kEq, kNe, kLt, kGt};
  for (const Variable& v : variables) {
    for (const char* constant : constants) {
      for (const uint8_t comparison : comparisons) {
        for (const bool constant_first : {false, true}) {
          for (const bool case_sensitive : {false, true}) {
            const std::string what = std::string(v.what) + " / " + constant + " / " + std::to_string(comparison) +
                                     (constant_first ? " constant first" : "") + (case_sensitive ? " exact case" : "");
            const bool null_constant = std::string_view(constant).substr(0, 4) == "\xFF\xFF\xFF\x7F";
            const Scenario s{
                what.c_str(),
                [&](World& w, Code& c) {
                  v.set(w);
                  w.settings.case_sensitive = case_sensitive;
                  const uint16_t t = c.text("T"), k = c.text(constant);
                  const uint16_t target = 3 + 9 + 3 + 1;  // after the DATA, the sequence, the TEST and a RET
                  if (constant_first) {
                    c.test({kSegment, lo(k), hi(k), kSegment, lo(t), hi(t), kFetch, comparison, kCond}, target);
                  } else {
                    c.test({kSegment, lo(t), hi(t), kFetch, kSegment, lo(k), hi(k), comparison, kCond}, target);
                  }
                  c.out().b({kReturn, kReturn});
                  return FarPtr{kSeg, 0};
                },
                [&](World& w, Code&) {
                  if (w.store.find_variable("T") != kVariableNotFound && v.compiles) w.store.assign_text("T", "PARIX");
                  w.settings.case_sensitive = !case_sensitive;
                  w.settings.multi_wildcard = '%';
                },
                v.compiles && !null_constant};
            expect_same(s);
            if (comparison == kEqConverting) expect_same(s, true);
          }
        }
      }
    }
  }
  // With the text-copy flag FETCH copies the TEXT: without room for the
  // copy in the arena that is fatal error 2.
  expect_same({"no room for the copy",
               [&](World& w, Code& c) {
                 w.store.assign_text("T", std::string(40, 'A'));
                 w.values.new_text(std::string(560, 'x'));
                 const uint16_t t = c.text("T"), k = c.text("AAAA");
                 c.test({kSegment, lo(t), hi(t), kFetch, kSegment, lo(k), hi(k), kEqConverting, kCond}, 16);
                 c.out().b({kReturn, kReturn});
                 return FarPtr{kSeg, 0};
               },
               nullptr, false},
              true);
}

// A CURRENCY Variable plus or minus a CURRENCY constant: amounts of one
// sign, of mixed signs and with words beyond 9999 (as a damaged value may
// hold them), sums at and beyond the limit, null amounts, targets of other
// types; then the amount changes before a second run.
TEST(CompiledSequences, CurrencySumsAgreeWithTheInterpreter) {
  const CurrencyDigits amounts[] = {
      {{0, 0, 0, 0}},       {{1234, 5, 0, 0}},       {{-1, -2, 0, 0}},   {{9999, 9999, 9999, 9999}},
      {{9999, 9999, 9999, 999}}, {{5, -3, 0, 0}},  {{10000, 0, 0, 0}},
  };
  const CurrencyDigits constants[] = {{{0, 0, 0, 0}}, {{1234, 0, 0, 0}}, {{-1, 0, 0, 0}}, {{1, 0, 0, 0}},
                                      {{9999, 9999, 9999, 9999}}};
  auto assign_currency = [](World& w, const char* name, const CurrencyDigits& d) {
    w.store.assign(name, w.values.new_currency(d));
    w.values.arena().restore({});
  };
  struct Target {
    const char* what;
    std::function<void(World&)> set;
  };
  const Target targets[] = {
      {"T itself", [](World&) {}},
      {"J a CURRENCY", [&](World& w) { assign_currency(w, "J", CurrencyDigits{{7, 0, 0, 0}}); }},
      {"J an INTEGER", [](World& w) { w.store.assign_integer("J", 3); }},
      {"J undefined", [](World&) {}},
  };
  int scenario = 0;
  for (const CurrencyDigits& amount : amounts) {
    for (const CurrencyDigits& constant : constants) {
      for (const bool subtract : {false, true}) {
        for (const bool constant_first : {false, true}) {
          for (const Target& target : targets) {
            const bool to_t = target.what[0] == 'T';
            const std::string what = "amount " + std::to_string(amount.w[0]) + "," + std::to_string(amount.w[3]) +
                                     " constant " + std::to_string(constant.w[0]) + (subtract ? " minus" : " plus") +
                                     (constant_first ? " constant first " : " ") + target.what;
            const Scenario s{what.c_str(),
                             [&](World& w, Code& c) {
                               assign_currency(w, "T", amount);
                               target.set(w);
                               const uint16_t t = c.text("T"), j = c.text("J"), k = c.currency(constant);
                               const int op = subtract ? kSub : kAdd;
                               if (constant_first) {
                                 c.set(to_t ? t : j, {kSegment, lo(k), hi(k), kEntry, lo(t), hi(t), kFetch, op});
                               } else {
                                 c.set(to_t ? t : j, {kEntry, lo(t), hi(t), kFetch, kSegment, lo(k), hi(k), op});
                               }
                               c.out().byte(kReturn);
                               return FarPtr{kSeg, 0};
                             },
                             [&, scenario](World& w, Code&) {
                               switch (scenario % 3) {
                                 case 0: assign_currency(w, "T", CurrencyDigits{{42, 0, 0, 0}}); break;
                                 case 1:
                                   w.store.remove_variable("T");
                                   w.store.declare("T", kCurrency);  // null
                                   break;
                                 default:
                                   w.store.remove_variable("T");
                                   w.store.assign_integer("T", 2);  // now an INTEGER
                                   break;
                               }
                             },
                             false};
            expect_same(s);
            ++scenario;
          }
        }
      }
    }
  }
  // Compiled where both amounts are of one sign and the sum in range.
  expect_same({"a sum that compiles",
               [&](World& w, Code& c) {
                 assign_currency(w, "T", CurrencyDigits{{1234, 5, 0, 0}});
                 const uint16_t t = c.text("T"), k = c.currency(CurrencyDigits{{1234, 0, 0, 0}});
                 c.set(t, {kEntry, lo(t), hi(t), kFetch, kSegment, lo(k), hi(k), kAdd});
                 c.out().byte(kReturn);
                 return FarPtr{kSeg, 0};
               }});
  // The sum's temporary: without room in the arena that is fatal error 2.
  expect_same({"no room for the sum",
               [&](World& w, Code& c) {
                 assign_currency(w, "T", CurrencyDigits{{1, 0, 0, 0}});
                 // 5 to 10 bytes left: an INTEGER fits, the sum does not.
                 while (w.values.arena().used_bytes() + 16 < w.values.arena().size()) w.values.new_integer(1);
                 w.values.new_integer(1);
                 w.cf.frames().current().arena = w.values.arena().state();
                 const uint16_t t = c.text("T"), k = c.currency(CurrencyDigits{{1, 0, 0, 0}});
                 c.set(t, {kEntry, lo(t), hi(t), kFetch, kSegment, lo(k), hi(k), kAdd});
                 c.out().byte(kReturn);
                 return FarPtr{kSeg, 0};
               },
               nullptr, false});
}

}  // namespace
}  // namespace marlin::testing
