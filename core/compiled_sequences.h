#pragma once
// Compiled straight-line code: short runs of instructions over INTEGERs,
// decoded once into a host program and run without the dispatch loop when
// every guard holds, with exactly the effects the interpreted instructions
// would have. Two shapes are compiled:
//
//   statement  CONST name ; <expression> ; ASSIGN [; EOS]
//              found by the constant opcodes (100, 101) at the start of a
//              statement (an empty stack region);
//   tested     <expression> ; COND | 173 | 89
//              the sequence of a TEST (254), run in place of its nested
//              evaluation.
//
// An expression is built from the INTEGER constants (100, 101 naming an
// INTEGER, 211, 213), TRUE and FALSE, FETCH (102) of a TEXT constant name,
// ADD (71), SUB (72) and the comparisons (114 to 119, 121 to 126).
//
// Invariants:
//  - A form is used only while the code bytes it was built from, and the
//    bytes of every constant it read, are unchanged (compared at each use),
//    and while the opcode table is the one it was built against (its
//    version). A form whose bytes changed is built again.
//  - A Variable site remembers its payload address for one generation of the
//    VariableStore; names that the generation does not cover ("%d" argument
//    names, "#" built-ins) are never compiled, and the error variable's name
//    is a lookup code, which the site refuses.
//  - Every guard is tested before anything changes; a guard that fails
//    leaves the interpreter to run the same code, which then raises whatever
//    error or produces whatever null the case calls for.
#include <array>
#include <cstdint>
#include <string>

#include "base/address_space.h"

namespace marlin {

class ControlFlow;
class Interpreter;
class ValueSpace;
class VariableOpcodes;
class VariableStore;

class CompiledSequences {
 public:
  // `variables` names the fetch and assignment handlers a form may stand in
  // for; everything must outlive this.
  CompiledSequences(Interpreter& in, ControlFlow& control, VariableStore& store, ValueSpace& values,
                    const VariableOpcodes& variables);
  CompiledSequences(const CompiledSequences&) = delete;
  CompiledSequences& operator=(const CompiledSequences&) = delete;

  // The statement whose first opcode is at `start`, run with the current
  // entry offset. True when it ran: the Variable is assigned, the statement
  // finished as ASSIGN finishes it, the instruction pointer is after it (and
  // after its EOS, which has run). False: nothing has changed.
  bool run_statement(FarPtr start);

  // The tested sequence at `code`, run as a nested evaluation would run it:
  // kConditionSatisfied or kConditionNotSatisfied; 0 when it was not run
  // (nothing has changed).
  uint32_t run_tested(FarPtr code);

  // Off: nothing runs compiled (for comparing with the interpreter).
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

  // For tests: how often a form ran, and how often a guard sent the code to
  // the interpreter.
  uint64_t runs() const { return runs_; }
  uint64_t fallbacks() const { return fallbacks_; }

  static constexpr int kMaxSteps = 12;
  static constexpr int kMaxStack = 8;
  static constexpr int kMaxChecks = 8;
  static constexpr int kMaxSites = 3;
  static constexpr int kMaxNameBytes = 32;

  enum class Op : uint8_t { kConstant, kFetch, kAdd, kSubtract, kCompare };
  struct Step {
    Op op = Op::kConstant;
    uint8_t arg = 0;  // kFetch: the site; kCompare: the relations that make it true
    int32_t value = 0;  // kConstant
  };
  // Eight bytes of memory as they were when the form was built.
  struct Check {
    uint32_t linear = 0;
    uint64_t bytes = 0;
  };
  struct Site {
    std::string name;  // as the handler looks it up
    uint32_t generation = 0;
    uint32_t payload = 0;  // linear; 0: the name finds no INTEGER Variable slot
    bool resolved = false;
  };
  enum class Shape : uint8_t { kNone, kStatement, kTested };
  enum class Ending : uint8_t { kUnlessFalse, kNegated, kSatisfied };
  struct Form {
    Shape shape = Shape::kNone;  // kNone: nothing compiles here
    uint32_t start = 0xFFFFFFFF;  // linear address of the first opcode
    uint16_t entry_offset = 0;
    uint16_t length = 0;  // code bytes, the EOS included
    uint32_t table_version = 0;
    uint8_t steps = 0, checks = 0, sites = 0;
    uint8_t max_stack = 0;      // interpreter stack entries at the deepest
    uint8_t temporaries = 0;    // arena temporaries the interpreter would make
    bool ends_statement = false;  // statement: its EOS follows the ASSIGN
    uint8_t target = 0;         // statement: the site assigned
    Ending ending = Ending::kUnlessFalse;  // tested
    std::array<Step, kMaxSteps> program{};
    std::array<Check, kMaxChecks> check{};
    std::array<Site, kMaxSites> site{};
  };

 private:
  static constexpr size_t kSlots = 256;

  Form& slot(std::array<Form, kSlots>& table, uint32_t linear, uint16_t entry_offset);
  // The form for (linear, entry offset) ready to run, or nullptr.
  Form* form_for(std::array<Form, kSlots>& table, Shape shape, FarPtr start, uint16_t entry_offset);
  bool still_valid(const Form& f) const;
  void compile(Form& f, Shape shape, FarPtr start, uint16_t entry_offset);
  bool add_check(Form& f, uint32_t linear, uint32_t length);
  // The guards of a run that do not depend on the program's values.
  bool room_for(const Form& f) const;
  bool resolve(Site& s);
  // Runs the program; false (nothing changed) when a guard fails. The result
  // is the top of the host stack.
  bool evaluate(Form& f, int32_t& result);

  Interpreter& in_;
  ControlFlow& control_;
  VariableStore& store_;
  ValueSpace& values_;
  const VariableOpcodes& variables_;
  uint8_t* const raw_;  // the address space's bytes, which never move
  bool enabled_ = true;
  uint64_t runs_ = 0, fallbacks_ = 0;
  std::array<Form, kSlots> statements_{};
  std::array<Form, kSlots> tested_{};
};

}  // namespace marlin
