#pragma once
// Compiled straight-line code: short runs of instructions over INTEGERs,
// decoded once into a host program and run without the dispatch loop when
// every guard holds, with exactly the effects the interpreted instructions
// would have. Two shapes are compiled:
//
//   statement  CONST name ; <expression> ; ASSIGN [; EOS
//              [; DATA { <tested sequence> } TEST target]]
//              found by the constant opcodes (CONST, CONSTA); a TEST that jumps
//              back to the statement's own first opcode goes round again
//              without leaving the form;
//   tested     <expression> ; COND | NOT | SAT
//              the sequence of a TEST on its own, run in place of its
//              nested evaluation.
//
// An expression is built from the INTEGER constants (CONST and CONSTA naming
// an INTEGER, ZERO, INT8), TRUE and FALSE, FETCH of a TEXT constant name, ADD,
// SUB, MUL and the comparisons (EQ to LE, EQA to LEA). A tested sequence may
// also be one comparison of a fetched TEXT Variable with a TEXT constant,
// and a statement's value the sum or difference of a fetched CURRENCY
// Variable and a CURRENCY constant.
// The instructions themselves are listed in base/opcodes.h, and a form
// recognises them by their opcode there: it stands in for what opcodes.h
// says each one does.
//
// Invariants:
//  - The cache is given to the interpreter by attach(), once every group has
//    installed its opcodes: the table's entries are then taken to do what
//    base/opcodes.h says. After any later install (the table's version
//    moves) nothing compiles and no form runs, until attach() again.
//  - A form is used only while the code bytes it was built from, and the
//    bytes of every constant it read, are unchanged (compared each time the
//    form is entered), and while the opcode table is the one it was built
//    against (its version). A form whose bytes changed is built again.
//    Going round its own loop, a form writes nothing but the assigned
//    payload, which never overlaps those bytes, and asks nothing of the
//    console but the key poll, so it does not compare them again.
//  - The Variable sites of a form hold payload addresses for one generation
//    of the VariableStore; names that the generation does not cover ("%d"
//    argument names, "#" built-ins) are never compiled, and the error
//    variable's name finds a lookup code, which no site accepts.
//  - Every guard is tested before anything changes; a guard that fails
//    leaves the interpreter to run the same code, which then raises whatever
//    error or produces whatever null the case calls for.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/address_space.h"

namespace marlin {

class ControlFlow;
class Interpreter;
class ValueSpace;
class VariableStore;

class CompiledSequences {
 public:
  // Everything must outlive this.
  CompiledSequences(Interpreter& in, ControlFlow& control, VariableStore& store, ValueSpace& values);
  // Detaches itself from the interpreter when it is attached.
  ~CompiledSequences();
  CompiledSequences(const CompiledSequences&) = delete;
  CompiledSequences& operator=(const CompiledSequences&) = delete;

  // Gives the cache to the interpreter, whose constant and TEST handlers
  // then ask it first, for the table as it stands now (see above).
  void attach();
  void detach();

  // The statement whose first opcode is at `start`, run with the current
  // entry offset. True when it ran: the Variable is assigned, the statement
  // finished as ASSIGN finishes it, the instruction pointer is after it (and
  // after its EOS, which has run), or, when it went round its own loop, at
  // `start` again with the interpreter to run the next turn. False: nothing
  // has changed.
  bool run_statement(FarPtr start);
  // True when the code at `start` with this entry offset was found not to
  // compile as a statement: the probe of every constant costs one compare.
  // (Forgetting one only costs compiling it again.)
  bool known_uncompiled(FarPtr start, uint16_t entry_offset) const {
    const uint64_t key = uncompiled_key(start, entry_offset);
    return uncompiled_[uncompiled_slot(key)] == key;
  }

  // The tested sequence at `code`, run as a nested evaluation would run it:
  // kConditionSatisfied or kConditionNotSatisfied; 0 when it was not run
  // (nothing has changed).
  uint32_t run_tested(FarPtr code);

  // Off: nothing runs compiled (for comparing with the interpreter).
  void set_enabled(bool on) { enabled_ = on; }

  // For tests: how often a form ran.
  uint64_t runs() const { return runs_; }

  // What one form may hold: code that needs more is left to the interpreter.
  static constexpr int kMaxSteps = 12;
  static constexpr int kMaxStack = 8;
  static constexpr int kMaxChecks = 10;
  static constexpr int kMaxSites = 4;
  static constexpr int kMaxNameBytes = 32;

 private:
  enum class StepOp : uint8_t {
    kConstant, kFetch, kAdd, kSubtract, kMultiply, kCompare,
    // A text comparison's operands and the comparison (Program::text)
    kTextConstant, kFetchText, kCompareText,
    // A CURRENCY sum's operands and the sum (Program::currency)
    kCurrencyConstant, kFetchCurrency, kCurrencySum,
  };
  struct Step {
    StepOp op = StepOp::kConstant;
    // kFetch, kFetchText: the site; kCompare: the relations that make it
    // true; kCompareText: the comparison's selector
    uint8_t arg = 0;
    // kConstant; kTextConstant, kCurrencyConstant: the constant's linear
    // address; kCurrencySum: 1 for a difference
    int32_t value = 0;
  };
  // One expression as a host program over a stack of INTEGERs, and what the
  // interpreter would need to run it.
  struct Program {
    std::array<Step, kMaxSteps> step{};
    uint8_t steps = 0;
    uint8_t max_stack = 0;    // interpreter stack entries at the deepest
    uint8_t temporaries = 0;  // arena temporaries the interpreter would make
    // Two operands (constants or fetches) and one operator: the common
    // shape, run without the step loop.
    bool binary = false;
    // A TEXT Variable compared with a TEXT constant: kFetchText and
    // kTextConstant (in the code's order), then kCompareText.
    bool text = false;
    // A statement's value that is a CURRENCY Variable plus or minus a
    // CURRENCY constant: kFetchCurrency and kCurrencyConstant (in the code's
    // order), then kCurrencySum.
    bool currency = false;
  };
  // Eight bytes of memory as they were when the form was built.
  struct Check {
    uint32_t linear = 0;
    uint64_t bytes = 0;
  };
  enum class Shape : uint8_t { kNone, kStatement, kTested };
  enum class Ending : uint8_t { kUnlessFalse, kNegated, kSatisfied };
  struct Form {
    Shape shape = Shape::kNone;  // kNone: nothing compiles here
    FarPtr at{0xFFFF, 0xFFFF};  // the first opcode (no form starts at the last byte)
    uint16_t entry_offset = 0;
    uint16_t length = 0;  // code bytes, all parts included
    uint32_t table_version = 0;
    uint8_t checks = 0;
    std::array<Check, kMaxChecks> check{};
    // The Variables, by the names the handlers look up, and their payload
    // addresses for `generation` (valid when `sites_ready`).
    uint8_t sites = 0;
    std::array<std::string, kMaxSites> name{};
    std::array<uint32_t, kMaxSites> payload{};
    uint64_t generation = 0;
    bool sites_resolved = false, sites_ready = false;

    // statement
    Program value;
    uint8_t target = 0;  // the site assigned
    bool ends_statement = false;  // its EOS follows the ASSIGN
    uint16_t statement_length = 0;
    // tested: the whole form, or the DATA { sequence } TEST after a
    // statement (has_test)
    bool has_test = false;
    Program test;
    Ending ending = Ending::kUnlessFalse;
    uint16_t sequence_offset = 0;  // what DATA pushes
    uint16_t test_target = 0;      // where TEST goes when not satisfied
  };

  static constexpr size_t kSlots = 256;
  static constexpr size_t kUncompiled = 1024;
  static uint64_t uncompiled_key(FarPtr start, uint16_t entry_offset) {
    return start.packed() | uint64_t(entry_offset) << 32;
  }
  // A tested sequence's place that compiled nothing, in the same set.
  static uint64_t untested_key(FarPtr code) { return uncompiled_key(code, code.off) | uint64_t(1) << 48; }
  static size_t uncompiled_slot(uint64_t key) {
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 54) & (kUncompiled - 1);
  }

  Form& slot(std::array<Form, kSlots>& table, FarPtr start, uint16_t entry_offset);
  // The form of `shape` for the code at `start` with this entry offset,
  // compiled again when its bytes or the opcode table changed; nullptr when
  // that code does not compile as `shape`.
  Form* form_for(std::array<Form, kSlots>& table, Shape shape, FarPtr start, uint16_t entry_offset);
  bool still_valid(const Form& f) const;
  void compile(Form& f, Shape shape, FarPtr start, uint16_t entry_offset);
  // Takes the DATA { sequence } TEST that follows a statement's EOS at
  // `off` into the form, and moves `off` past it, when that compiles; else
  // leaves the form as the statement alone.
  void compile_following_test(Form& f, uint16_t seg, uint16_t& off);
  // Decodes one expression and its ending at `off` into `program`; false
  // when something there is not compiled. The steps are Decoder's.
  class Decoder;
  bool decode(Form& f, Program& program, Shape shape, uint16_t seg, uint16_t& off, uint16_t entry_offset);
  bool add_check(Form& f, uint32_t linear, uint32_t length);
  // The payload of every site for the store's current generation; false
  // when one of them finds no Variable the form can use.
  bool sites_ready(Form& f);
  bool resolve_sites(Form& f);
  // Room for what the interpreted program would take, `extra` entries
  // pushed first; the condition-analysis flag off.
  bool room_for(const Program& p, uint32_t extra) const;
  // Runs the program; false (nothing changed) when a guard fails.
  bool evaluate(const Form& f, const Program& p, int32_t& result) const;
  bool evaluate_steps(const Form& f, const Program& p, int32_t& result) const;
  bool operand(const Form& f, const Step& s, int32_t& v) const;
  static bool apply(const Step& s, int32_t l, int32_t r, int32_t& v);
  // The comparison of a text Program as the interpreter's two-TEXT
  // comparison decides it; false (a guard failed) for a null, another type
  // than TEXT, or too little arena room for the copy FETCH may make.
  bool evaluate_text(const Form& f, const Program& p, int32_t& result) const;
  bool text_operand(const Form& f, const Step& s, std::span<const uint8_t>& chars) const;
  // The sum of a CURRENCY Program as ADD or SUB makes it, its four words in
  // `words` as they lie in memory; false (a guard failed) for a null
  // operand or sum, another type than CURRENCY, or an arena without room
  // for the sum's temporary.
  bool evaluate_currency(const Form& f, const Program& p, uint64_t& words) const;
  bool currency_operand(const Form& f, const Step& s, uint64_t& words) const;
  static uint32_t condition_code(const Form& f, int32_t value);
  // The DATA { sequence } TEST after a statement that ended quietly: true
  // when it ran (branch and poll included), false when the interpreter is
  // to run it (nothing changed).
  bool run_following_test(Form& f, FarPtr start);

  Interpreter& in_;
  ControlFlow& control_;
  VariableStore& store_;
  ValueSpace& values_;
  uint8_t* const raw_;  // the address space's bytes, which never move
  bool enabled_ = true;
  uint32_t attached_version_ = 0;  // the table's version at attach()
  uint64_t runs_ = 0;
  std::array<Form, kSlots> statements_{};
  std::array<Form, kSlots> tested_{};
  // Keys of statement starts and tested sequences that compiled nothing;
  // no key is all ones (the entry offset is 16 bits).
  std::array<uint64_t, kUncompiled> uncompiled_;
};

}  // namespace marlin
