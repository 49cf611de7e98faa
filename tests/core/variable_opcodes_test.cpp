/*
 * Runs short hand-written instruction sequences through the interpreter to check the opcodes that
 * fetch, assign, clear, declare and convert Variables. Tests put constants in the code segment
 * from 0x8000 up and code at low offsets, where opcode 101 pushes a constant by its offset.
 * Results come back as a packed far pointer or are read from the Variable store. Since fetch and
 * assign remember where a name led, the later tests change the name's bytes, the store or the
 * argument level between runs. The last test compares the store with a second one that is filled
 * through the general path.
 */
#include "core/variable_opcodes.h"

#include "tests/core/code_pool_fixture.h"
#include "values/conversion.h"

namespace marlin::testing {
namespace {

// Operands differ in form: kPushConst takes an offset word, kSmallInt its value in one byte,
// kClear a count byte, kDeclare a type byte, and kInline a length word followed by that many bytes
// of code.
constexpr uint8_t kFetch = 102, kFetchEvaluated = 194, kAssign = 169, kEvaluateAssign = 140, kClear = 82,
                  kDeclare = 139, kContextOfValue = 156, kContextOfVariable = 103, kByContext = 174,
                  kAutomatic = 176, kPushConst = 101, kSmallInt = 213, kPopReturn = 193, kReturn = 191,
                  kInline = 189, kAbortOp = 0;

// Hands out the code of a fixed sequence for every text and records what it
// was asked to compile.
class FakeCompiler : public ExpressionCompiler {
 public:
  std::optional<CodeAddress> compile_expression(std::span<const uint8_t> text, uint16_t limit) override {
    sources.emplace_back(text.begin(), text.end());
    limits.push_back(limit);
    return code;
  }
  std::vector<std::string> sources;
  std::vector<uint16_t> limits;
  // The test sets this before each use; as long as it is empty, compile_expression hands out no
  // code.
  std::optional<CodeAddress> code;
};

class VariableOpcodesTest : public CodePoolTest {
 protected:
  // A TEXT constant in the code segment (for opcode 101).
  uint16_t text_const(const std::string& s) {
    uint16_t at = const_at_;
    mem.write16(FarPtr{kCodeSeg, at}, kText);
    mem.write16(FarPtr{kCodeSeg, uint16_t(at + 2)}, uint16_t(s.size()));
    for (size_t k = 0; k < s.size(); ++k) mem.write8(FarPtr{kCodeSeg, uint16_t(at + 4 + k)}, uint8_t(s[k]));
    // Characters are padded to an even count so that the next constant starts on an even offset.
    // For "abc" at 0x8000 the type is at 0x8000, the length at 0x8002 and the characters from
    // 0x8004; the next constant starts at 0x8008, and 0x8002 is returned.
    const_at_ = uint16_t(at + 4 + (s.size() + 1) / 2 * 2);
    return uint16_t(at + 2);
  }

  // A Value constant of a fixed-size type with the payload given.
  uint16_t fixed_const(TypeCode t, std::initializer_list<uint16_t> words) {
    // The payload words are given low word first, so {3, 0} is the INTEGER 3. As with texts, the
    // offset returned is that of the payload, two bytes past the type word.
    uint16_t at = const_at_;
    mem.write16(FarPtr{kCodeSeg, at}, t);
    uint16_t k = 2;
    for (uint16_t w : words) {
      mem.write16(FarPtr{kCodeSeg, uint16_t(at + k)}, w);
      k = uint16_t(k + 2);
    }
    const_at_ = uint16_t(at + k);
    return uint16_t(at + 2);
  }

  // Runs `body` written at offset 0 and returns what it returned.
  uint32_t run(CodeWriter& w) { return in.interpret(w.start()); }
  // For code that ends in kPopReturn, which hands back the popped Value's far pointer in packed
  // form.
  FarPtr run_value(CodeWriter& w) { return FarPtr::unpack(run(w)); }

  std::string shown(FarPtr v) { return display_text(values, v); }

  // Lies far above the offsets the tests write code to (0x500 at most) and only moves forward, so
  // constants overlap neither code nor each other.
  uint16_t const_at_ = 0x8000;
};

TEST_F(VariableOpcodesTest, AssignThenFetch) {
  uint16_t x = text_const("X"), undefined = text_const("NOPE");
  CodeWriter w = code();
  // The order on the stack matters: the name goes first, then the value. kContextOfValue sets the
  // type context from that value, which gives the assignment a context to reset.
  w.op(kPushConst, x).b({kSmallInt, 5, kContextOfValue, kAssign});
  w.op(kPushConst, x).b({kFetch, kPopReturn});
  FarPtr v = run_value(w);
  EXPECT_EQ(values.read_int32(v), 5);
  EXPECT_EQ(v, store.variable_value("X")) << "the Variable's own Value is pushed";
  EXPECT_EQ(cf.frames().type_context(), CallFrames::kNoTypeContext) << "169 resets the type context";

  CodeWriter u = code(0x100);
  u.op(kPushConst, undefined).b({kFetch, kPopReturn});
  // Fetching a name that has no Variable is no error: it gives the name as a text with a dot in
  // front.
  EXPECT_EQ(values.text_string(run_value(u)), ".NOPE");
}

TEST_F(VariableOpcodesTest, TextCopyFlagAndConditionAnalysis) {
  store.assign_text("T", "hello");
  uint16_t t = text_const("T");
  CodeWriter w = code();
  w.op(kPushConst, t).b({kFetch, kPopReturn});

  // The last argument turns the copy flag on: a fetched text is then a copy in the arena, not the
  // Value the store owns.
  VariableOpcodes copying(store, values, cf, true);
  install_variable_opcodes(table, copying);
  FarPtr v = run_value(w);
  EXPECT_NE(v, store.variable_value("T"));
  EXPECT_TRUE(values.arena().contains(v));
  EXPECT_EQ(values.text_string(v), "hello");
  // Puts the fixture's own handlers back, so the rest of the test runs without the copy flag.
  install_variable_opcodes(table, variable_ops);

  // While a condition is analysed, a fetch leaves the evaluation (code 2).
  in.set_condition_analysis(true);
  EXPECT_EQ(cf.evaluate(w.start()), kAbortedCode2);
  in.set_condition_analysis(false);
}

TEST_F(VariableOpcodesTest, FetchWithTextEvaluation) {
  FakeCompiler compiler;
  CodeWriter result = code(0x400);
  // Whatever text is compiled, the code handed out yields 42. A shown "42" therefore proves that
  // compiled code ran, and only the recorded source tells which text was compiled.
  result.b({kSmallInt, 42, kPopReturn});
  uint16_t v = text_const("V");
  CodeWriter w = code();
  w.op(kPushConst, v).b({kFetchEvaluated, kPopReturn});

  struct Case {
    const char* what;
    std::function<void()> set;
    bool with_compiler;
    std::string shown;
    const char* compiled;  // what the compiler was given (nullptr: not asked)
  };
  // Blanks around the text are dropped before its first character is judged: " (1+2) " is compiled
  // as (1+2). Plain text is compiled as a quoted string, so say "hi" arrives with outer quotes and
  // each inner quote doubled. A leading dot leads to a fetch of the named Variable, without the
  // compiler.
  const Case cases[] = {
      {"not text: the Value itself", [&] { store.assign_integer("V", 9); }, true, "9", nullptr},
      {"no compiler: the trimmed text", [&] { store.assign_text("V", "  a+b "); }, false, "a+b", nullptr},
      {"a text is quoted, quotes doubled", [&] { store.assign_text("V", "say \"hi\""); }, true, "42",
       "\"say \"\"hi\"\"\""},
      {"a text in parentheses is an expression", [&] { store.assign_text("V", " (1+2) "); }, true, "42", "(1+2)"},
      {"a dot names another Variable", [&] { store.assign_text("V", ".W"); store.assign_integer("W", 3); }, true,
       "3", nullptr},
      {"the null text is the null of the context", [&] { store.assign_text("V", "   "); }, true, "-0-", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.clear_variables();
    compiler.sources.clear();
    compiler.code = result.start();
    variable_ops.set_expression_compiler(c.with_compiler ? &compiler : nullptr);
    c.set();
    EXPECT_EQ(shown(run_value(w)), c.shown);
    if (c.compiled) {
      ASSERT_EQ(compiler.sources.size(), 1u);
      EXPECT_EQ(compiler.sources[0], c.compiled);
      EXPECT_EQ(compiler.limits[0], VariableOpcodes::kCompiledCodeLimit);
    } else {
      EXPECT_TRUE(compiler.sources.empty());
    }
    // Empties the arena between cases. This has to come after the result was turned into a string,
    // since the Value may lie in the arena.
    values.arena().restore({});
  }

  // The null text in a DATE context is the null DATE.
  store.assign_text("V", "");
  cf.frames().set_type_context(kDate);
  EXPECT_EQ(values.type_of(run_value(w)), kDate);
  cf.frames().set_type_context(CallFrames::kNoTypeContext);

  // An aborted evaluation is passed on as an abort with code 1.
  CodeWriter aborting = code(0x500);
  aborting.b({kAbortOp});
  compiler.code = aborting.start();
  variable_ops.set_expression_compiler(&compiler);
  // The parentheses make this an expression, so the compiled code is run and its opcode 0 aborts
  // inside the evaluation that the outer code started.
  store.assign_text("V", "(boom)");
  EXPECT_EQ(cf.evaluate(w.start()), kAbortedCode1);
  EXPECT_EQ(cf.pending_error(), kErrorEvaluationAborted);
}

TEST_F(VariableOpcodesTest, EvaluateAndAssignSkipsAbortedEvaluations) {
  uint16_t x = text_const("X");
  CodeWriter w = code();
  // The length 3 covers 213, 7 and 193. These bytes are not run where they stand: opcode 189 steps
  // over them, and kEvaluateAssign evaluates them later and assigns the result to X.
  w.op(kPushConst, x).op(kInline, 3).b({kSmallInt, 7, kPopReturn}).b({kEvaluateAssign, kReturn});
  run(w);
  EXPECT_EQ(values.read_int32(store.variable_value("X")), 7);

  CodeWriter a = code(0x100);
  a.op(kPushConst, x).op(kInline, 1).b({kAbortOp}).b({kEvaluateAssign, kReturn});
  run(a);
  // X keeps the 7 of the first run: an aborted evaluation has no result to assign, and the old
  // value must not be touched.
  EXPECT_EQ(values.read_int32(store.variable_value("X")), 7);
  EXPECT_EQ(cf.pending_error(), kErrorEvaluationAborted);
  // The operands must be gone even though the assignment was skipped, or each aborted evaluation
  // would leave some behind.
  EXPECT_EQ(in.region_size(), 0u);
}

TEST_F(VariableOpcodesTest, ClearAndDeclare) {
  uint16_t a = text_const("A"), b = text_const("B");
  for (const char* n : {"A", "B", "C"}) store.assign_integer(n, 1);
  CodeWriter w = code();
  // The count 2 takes both names off the stack, so of A, B and C only C is left.
  w.op(kPushConst, a).op(kPushConst, b).b({kClear, 2, kReturn});
  run(w);
  EXPECT_EQ(store.variables_in_use().size(), 1u);
  EXPECT_EQ(store.find_variable("A"), kVariableNotFound);

  CodeWriter d = code(0x100);
  d.op(kPushConst, a).b({kDeclare, uint8_t(kDate), kReturn});
  run(d);
  EXPECT_EQ(values.type_of(store.variable_value("A")), kDate);
  EXPECT_TRUE(values.is_null(store.variable_value("A")));

  CodeWriter c = code(0x200);
  // A count of 0 takes no names and clears every Variable, here C and the newly declared A.
  c.b({kClear, 0, kReturn});
  run(c);
  EXPECT_TRUE(store.variables_in_use().empty());
}

TEST_F(VariableOpcodesTest, TypeContextAndTextConversion) {
  store.declare("D", kDate);
  uint16_t d = text_const("D"), nope = text_const("NOPE"), twelve = text_const("12"), date = text_const("12/31/88"),
           word = text_const("word");
  struct Case {
    const char* what;
    uint16_t context_from;  // 0: context stays "none"
    bool from_variable;
    uint16_t text;
    uint8_t opcode;
    TypeCode type;
  };
  // A DATE context does not force a type: "12" still becomes an INTEGER and only a text that reads
  // as a date becomes a DATE. A TEXT context, in contrast, leaves "12" a text.
  const Case cases[] = {
      {"automatic: a number", 0, false, twelve, kAutomatic, kInteger},
      {"automatic: a date", 0, false, date, kAutomatic, kDate},
      {"automatic: no number", 0, false, word, kAutomatic, kText},
      {"context of a DATE Variable", d, true, twelve, kByContext, kInteger},
      {"context of a DATE Variable, a date", d, true, date, kByContext, kDate},
      {"context of a TEXT Value", word, false, twelve, kByContext, kText},
      {"no Variable: no context", nope, true, twelve, kByContext, kInteger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must start without a context, as one left by the case before would change what
    // kByContext does.
    cf.frames().set_type_context(CallFrames::kNoTypeContext);
    CodeWriter w = code();
    // Zero can stand for "no context" because text_const returns offsets above 0x8000, never 0.
    if (c.context_from) w.op(kPushConst, c.context_from).b({c.from_variable ? kContextOfVariable : kContextOfValue});
    w.op(kPushConst, c.text).b({c.opcode, kPopReturn});
    EXPECT_EQ(values.type_of(run_value(w)), c.type);
    values.arena().restore({});
  }
}

// FETCH remembers what a name's place found: whatever changes the answer
// since (other bytes at that place, a store change, another argument level
// for a "%d" name) is seen at the next fetch from there.
TEST_F(VariableOpcodesTest, AFetchFromTheSamePlaceSeesWhatChanged) {
  const uint16_t name = text_const("A");
  CodeWriter w = code();
  w.op(kPushConst, name).b({kFetch, kPopReturn});
  auto fetched = [&] { return shown(run_value(w)); };
  store.assign_integer("A", 1);
  store.assign_integer("B", 2);
  EXPECT_EQ(fetched(), "1");
  EXPECT_EQ(fetched(), "1");
  store.assign_integer("A", 3);  // the same type: written in place
  EXPECT_EQ(fetched(), "3");
  // name is the offset of the length word, so the first character lies two bytes further on.
  mem.write8(FarPtr{kCodeSeg, uint16_t(name + 2)}, 'B');  // other bytes at the same place
  EXPECT_EQ(fetched(), "2");
  store.remove_variable("B");
  EXPECT_EQ(fetched(), ".B");
  store.assign_text("B", "text");  // a Variable again, of another type
  EXPECT_EQ(fetched(), "text");

  mem.write8(FarPtr{kCodeSeg, uint16_t(name + 2)}, '%');
  // The length grows from 1 to 2. The second character goes into the pad byte that the constant
  // "A" already had, so "%1" fits in the same place.
  mem.write16(FarPtr{kCodeSeg, name}, 2);
  mem.write8(FarPtr{kCodeSeg, uint16_t(name + 3)}, '1');
  store.assign_integer("%1-1", 10);
  store.assign_integer("%1-2", 20);
  // At level 1 the name %1 means %1-1, which holds 10; one level up it means %1-2, which holds 20.
  // The bytes of the name stay the same, so the level itself has to be part of what is remembered.
  cf.frames().raise_argument_level();
  EXPECT_EQ(fetched(), "10");
  cf.frames().raise_argument_level();
  EXPECT_EQ(fetched(), "20");
  cf.frames().lower_argument_level();
  EXPECT_EQ(fetched(), "10");
  store.assign_integer("%1", 5);  // a Variable of that very name comes first
  EXPECT_EQ(fetched(), "5");
}

// Every byte of a remembered name counts, whatever its length: a name
// whose last character has changed at the same place finds its own
// Variable, for FETCH and for ASSIGN.
TEST_F(VariableOpcodesTest, EveryCharacterOfARememberedNameCounts) {
  for (const std::string before : {"A", "ABCD", "ABCDE", "ABCDEFG", "ABCDEFGH"}) {
    SCOPED_TRACE(before);
    store.clear_variables();
    std::string after = before;
    // The two names differ in the last character alone, so a comparison that stops short of it
    // would find the wrong Variable.
    after.back() = 'Z';
    store.assign_integer(before, 1);
    store.assign_integer(after, 2);
    const uint16_t name = text_const(before), three = fixed_const(kInteger, {3, 0});
    CodeWriter w = code();
    w.op(kPushConst, name).b({kFetch, kPopReturn});
    CodeWriter a = code(0x100);
    // The trailing 0 is pushed only so that kPopReturn has something to pop, since the assignment
    // has used up both operands.
    a.op(kPushConst, name).op(kPushConst, three).b({kAssign, kSmallInt, 0, kPopReturn});
    EXPECT_EQ(shown(run_value(w)), "1");
    EXPECT_EQ(shown(run_value(w)), "1");
    run(a);  // the general path writes in place, then the remembered one
    run(a);
    // The characters start at name + 2, so the last one is at name + 2 + size - 1, which is name +
    // 5 for "ABCD".
    mem.write8(FarPtr{kCodeSeg, uint16_t(name + 1 + before.size())}, 'Z');
    EXPECT_EQ(shown(run_value(w)), "2");
    run(a);
    // This 3 comes from the two runs before the rename. The one below must come from the last run,
    // as the fetch just before it still showed 2.
    EXPECT_EQ(shown(store.variable_value(before)), "3");
    EXPECT_EQ(shown(store.variable_value(after)), "3");
  }
}

// ASSIGN remembers where it wrote an assignment in place. Each step below
// assigns from one place in the code (after a change made to both stores),
// and a second store, given the same Values through the store's general
// path, must end every step exactly alike: what each Variable holds, byte
// for byte, and how the tables and the text heap are used.
TEST_F(VariableOpcodesTest, AnAssignmentFromTheSamePlaceEndsAsTheStoreWouldEndIt) {
  // The mirror shares the address space, the constants and the control flow with store; its tables
  // and text heap are its own.
  VariableStore mirror(mem, values, cf, clock);
  ASSERT_TRUE(mirror.allocate({}));
  const uint16_t name = text_const("X");
  const uint16_t other_name = text_const("Y");
  // The words {0xFFFF, 0x7FFF} make 0x7FFFFFFF, the null INTEGER. The null text further down has
  // the same four bytes, FF FF FF 7F, as its characters.
  const uint16_t one = fixed_const(kInteger, {1, 0}), two = fixed_const(kInteger, {2, 0}),
                 null_integer = fixed_const(kInteger, {0xFFFF, 0x7FFF}),
                 cents = fixed_const(kCurrency, {150, 0, 0, 0}), more_cents = fixed_const(kCurrency, {275, 1, 0, 0});
  const uint16_t abcd = text_const("abcd"), abce = text_const("abce"), odd = text_const("abc"),
                 longer = text_const("abcdefghij"), long_too = text_const("bcdefghijk"),
                 sixteen = text_const("0123456789abcdef"), seventeen = text_const("0123456789abcdefg"),
                 null_text = text_const("\xFF\xFF\xFF\x7F");
  // The value is a constant, or the Value of the Variable named by one.
  struct Step {
    const char* what;
    std::function<void(VariableStore&)> before;
    uint16_t value;
    bool fetched = false;
  };
  const auto nothing = [](VariableStore&) {};
  // The name's bytes lie in memory that both stores use, so being called once for each store
  // writes the same byte twice and does no harm.
  const auto rename = [&](char c) {
    return [&, c](VariableStore&) { mem.write8(FarPtr{kCodeSeg, uint16_t(name + 2)}, uint8_t(c)); };
  };
  // The steps build on each other: each one starts from the Variables, heap and remembered places
  // that the one before left. Moving or inserting a step changes what the following ones test;
  // "and again", for example, needs an in-place write of the same type right before it.
  const Step steps[] = {
      {"created", nothing, one},
      {"the same type again", nothing, two},
      {"and again, from what was remembered", nothing, one},
      {"a null of the same type", nothing, null_integer},
      {"another type converts", nothing, cents},
      {"a CURRENCY in place", nothing, more_cents},
      {"and again", nothing, cents},
      {"removed in between", [](VariableStore& s) { s.remove_variable("X"); }, one},
      {"another Variable created in between", [](VariableStore& s) { s.assign_integer("Z", 9); }, two},
      {"a text refused by a number", nothing, abcd},
      {"a text Variable", [](VariableStore& s) { s.remove_variable("X"); }, abcd},
      {"a text of the same length", nothing, abce},
      {"a shorter text in the same block", nothing, odd},
      {"a text that needs a larger block", nothing, longer},
      {"the same size again", nothing, long_too},
      {"sixteen characters", nothing, sixteen},
      {"seventeen", nothing, seventeen},
      {"back to sixteen: a smaller block", nothing, sixteen},
      {"the null text", nothing, null_text},
      {"a text ahead of it",
       [](VariableStore& s) {
         s.remove_variable("X");
         s.assign_text("A", "ahead");
       },
       abcd},
      {"in place behind it", nothing, abce},
      {"the text ahead freed: moved to the front", [](VariableStore& s) { s.remove_variable("A"); }, abcd},
      {"in place there", nothing, abce},
      {"its own Value", nothing, name, true},
      {"another Variable's Value", [](VariableStore& s) { s.assign_text("Y", "why"); }, other_name, true},
      {"other bytes at the name's place", rename('Y'), abcd},
      {"back to the first name", rename('X'), one},
      {"an argument name", [&](VariableStore& s) {
         mem.write16(FarPtr{kCodeSeg, name}, 2);
         mem.write8(FarPtr{kCodeSeg, uint16_t(name + 2)}, '%');
         mem.write8(FarPtr{kCodeSeg, uint16_t(name + 3)}, '1');
         s.assign_integer("%1-1", 5);
         s.assign_integer("%1-2", 6);
         // The argument level belongs to the shared control flow, so it is raised for one store
         // only. Without the test it would rise by two, and %1 would mean %1-2 instead of %1-1.
         if (&s == &store) cf.frames().raise_argument_level();
       },
       two},
      {"at the same level", nothing, one},
      {"at the next level", [&](VariableStore& s) { if (&s == &store) cf.frames().raise_argument_level(); }, two},
      {"and back", [&](VariableStore& s) { if (&s == &store) cf.frames().lower_argument_level(); }, one},
  };
  std::string name_now = "X";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before(mirror);
    step.before(store);
    // Read after both before() calls, because a step may just have rewritten the name; the mirror
    // must be given the name that the code is about to push.
    name_now = values.text_string(FarPtr{kCodeSeg, name});
    // The code is written at offset 0 in every step and pushes the same name constant, so what an
    // earlier step remembered for that place can come into play.
    CodeWriter w = code();
    w.op(kPushConst, name).op(kPushConst, step.value);
    if (step.fetched) w.byte(kFetch);
    w.b({kAssign, kSmallInt, 0, kPopReturn});
    run(w);
    FarPtr value = FarPtr{kCodeSeg, step.value};
    // The mirror must read the Value from its own Variable. Otherwise the step that assigns X to
    // itself would be a plain copy from the other store and not a self-assignment.
    if (step.fetched) value = mirror.variable_value(values.text_string(value));
    mirror.set_variable_in_full(0, name_now, value);

    EXPECT_EQ(store.check_heap(), "");
    // Equal contents are not enough: a block that was not freed, or was taken at another size,
    // would show only in these counts.
    EXPECT_EQ(store.owned_blocks(), mirror.owned_blocks());
    EXPECT_EQ(store.free_heap_bytes(), mirror.free_heap_bytes());
    EXPECT_EQ(store.free_fixed_slots(), mirror.free_fixed_slots());
    for (const char* n : {"X", "Y", "Z", "A", "%1-1", "%1-2"}) {
      const FarPtr a = store.variable_value(n), b = mirror.variable_value(n);
      ASSERT_EQ(a.is_null(), b.is_null()) << n;
      // When both stores lack the Variable they agree, and there is no Value whose type or bytes
      // could be read.
      if (a.is_null()) continue;
      EXPECT_EQ(values.type_of(a), values.type_of(b)) << n;
      // The payload as stored: a text's length word, characters and pad
      // byte; a fixed-size type's 8 bytes.
      const auto stored = [&](FarPtr v) {
        const uint32_t n = mem.read16(v);
        // "abc" takes 2 + 3 + 1 = 6 bytes and "abcd" 2 + 4 + 0 = 6. The pad byte is compared too:
        // when "abc" replaces "abce" in the same block, the old "e" lies just where the pad
        // belongs, and both stores must leave the same byte there.
        const auto bytes = mem.bytes(v.linear(), val_is_text(values.type_of(v)) ? 2 + n + (n & 1) : 8);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
      };
      EXPECT_EQ(stored(a), stored(b)) << n;
    }
  }
}

}  // namespace
}  // namespace marlin::testing
