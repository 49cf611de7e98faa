#pragma once
// The opcodes that reach the VariableStore: fetch (FETCH), fetch with text
// evaluation (FETCHX), assign (ASSIGN), evaluate and assign (ASSIGNX), clear
// (CLEAR), declare (DECLARE), the type context (CTXV, CTXN) and the conversion
// of text by the type context (CTXCONV) or automatically (AUTOCONV).
//
// A Variable's name is the text of a stack entry: the characters of a TEXT
// or NOTE, the display text of anything else. Assignment cuts it to 8
// characters; the fetches look it up as it stands (so a longer name finds a
// Variable only within its own hash chain).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "core/interpreter.h"
#include "core/opcode_table.h"
#include "core/variables.h"

namespace marlin {

class ControlFlow;
class ValueSpace;

// Compiles the text of an on-demand expression (FETCHX) into code that
// returns its Value. The condition compiler provides it.
class ExpressionCompiler {
 public:
  virtual ~ExpressionCompiler() = default;
  // Nothing when the text does not compile or its code would exceed
  // `output_limit` bytes.
  virtual std::optional<CodeAddress> compile_expression(std::span<const uint8_t> text, uint16_t output_limit) = 0;
};

class VariableOpcodes {
 public:
  static constexpr uint16_t kEvaluatedTextLimit = 1600;  // characters taken from a Variable
  static constexpr uint16_t kCompiledCodeLimit = 3200;   // bytes of compiled expression code

  // text_copy: the descriptor's flag; when set, FETCH pushes a copy of
  // a TEXT or NOTE Variable's Value instead of the Value itself.
  VariableOpcodes(VariableStore& store, ValueSpace& values, ControlFlow& control, bool text_copy);
  VariableOpcodes(const VariableOpcodes&) = delete;
  VariableOpcodes& operator=(const VariableOpcodes&) = delete;

  // Without a compiler, a text that FETCHX would compile is pushed as
  // TEXT (see fetch_evaluated).
  void set_expression_compiler(ExpressionCompiler* compiler) { compiler_ = compiler; }

  VariableStore& store() { return store_; }
  ValueSpace& values() { return values_; }
  ControlFlow& control() { return control_; }

  // The services, one per opcode; each works on the interpreter's stack as
  // its opcode does.
  void fetch(Interpreter& in);            // FETCH
  // FETCH of a name whose place is remembered (see FetchSite below): true
  // when it is done, false when fetch is to do it. Small, so that the
  // handler's common case needs no large frame.
  bool fetch_at_site(Interpreter& in);
  // ASSIGN of a name whose in-place assignment is remembered (see
  // AssignSite below): true when it is done, statement end included; false
  // when assign is to do it.
  bool assign_at_site(Interpreter& in);
  void fetch_evaluated(Interpreter& in);  // FETCHX
  void assign(Interpreter& in);           // ASSIGN
  void evaluate_and_assign(Interpreter& in);  // ASSIGNX
  void clear(Interpreter& in, uint8_t count);  // CLEAR
  void declare(Interpreter& in, uint8_t type);  // DECLARE
  void context_from_value(Interpreter& in);     // CTXV
  void context_from_variable(Interpreter& in);  // CTXN
  void convert_by_context(Interpreter& in);     // CTXCONV
  void convert_automatically(Interpreter& in);  // AUTOCONV

  // The text of a stack entry used as a name: a view of the characters of a
  // TEXT or NOTE (valid until the address space changes), or the display
  // text of anything else, kept in `scratch`.
  std::string_view name_of(FarPtr entry, std::string& scratch) const;

 private:
  // The fetch shared by 102 and 194 once the name is looked up: the Value
  // itself (or its copy, for texts with the text-copy flag), or "." + name.
  // Out of line: the fetch handlers are compiled flat, and this path needs
  // host strings.
  [[gnu::noinline]] FarPtr plain_result(FarPtr value, std::string_view name);
  // Assigns `value` to the Variable named by `name_entry`, then resets the
  // type context and releases the statement's temporaries.
  void assign_and_finish(FarPtr name_entry, std::optional<FarPtr> value);
  void assign_to_named(FarPtr name_entry, FarPtr value);
  // The slow halves of fetch and assign_to_named: a name that is not a TEXT
  // or NOTE is read as its display text.
  [[gnu::noinline]] void fetch_by_display_name(Interpreter& in, FarPtr entry);
  [[gnu::noinline]] void assign_to_display_name(FarPtr name_entry, FarPtr value);
  // The value of a text to be evaluated by 194, already trimmed.
  FarPtr evaluate_text(const std::string& text);

  // A TEXT name at reference `lin` read in place, or false when `lin` holds
  // no TEXT or its characters would run past the end of memory (the slow
  // paths then read it, and fault, as any other Value).
  bool text_name_at(uint32_t lin, std::string_view& name) const;

  // A TEXT name of 1 to 8 bytes at one place (mostly a constant in the
  // code): the bytes found there, which with the store's generation decide
  // what the name finds (see VariableStore::generation). A "%d" argument
  // name also follows the argument level, so it is kept with the level it
  // was found at. "#" built-ins and names that start with byte 0xFF are not
  // kept, nor names whose two words would run past the end of memory.
  struct NamePlace {
    uint32_t linear = kNoPlace;  // of the name's reference
    int level = -1;              // "%d": the argument level; -1 for other names
    // The bytes from the TypeCode word on, in two words: the TypeCode and
    // length words and the first 4 characters, then the next 4; the masks
    // keep the name's own bytes.
    uint64_t front = 0, front_mask = 0;
    uint64_t back = 0, back_mask = 0;
  };
  static constexpr uint32_t kNoPlace = ~uint32_t(0);
  // The place of the TEXT name `name` read at `lin` (inside memory, as
  // text_name_at checked).
  NamePlace name_place(uint32_t lin, std::string_view name) const;
  // Whether the name whose reference is at `lin` is the one kept in `place`,
  // at the same argument level.
  bool name_still_at(const NamePlace& place, uint32_t lin) const;

  // FETCH remembers the Value a name's place found: while the name is still
  // there and the store's generation is the same, the name finds the same
  // Variable with its Value at the same address, so the lookup is not made
  // again. Fresh built-in Values and names that found no Variable are not
  // remembered.
  struct FetchSite {
    NamePlace name;
    uint64_t generation = 0;
    uint32_t value = 0;  // the Variable's Value (packed)
    uint32_t unused[3] = {};  // a power of two in size: the slot is a shift
  };
  // ASSIGN remembers, by its name's place, where the store last wrote an
  // assignment in place: a Value of the same type (and size) is written
  // there again while the store says it still holds.
  struct AssignSite {
    NamePlace name;
    VariableStore::InPlaceAssignment written;
  };
  static_assert(sizeof(FetchSite) == 64 && sizeof(AssignSite) == 64);
  // Sites of either kind, by the linear address of the name's reference.
  static constexpr size_t kSites = 64;
  static size_t site_slot(uint32_t linear) { return size_t((linear ^ (linear >> 6)) & (kSites - 1)); }
  [[gnu::noinline]] void remember_fetch_site(uint32_t lin, std::string_view name, FarPtr value);
  // The site of the name whose reference is at `lin` while it holds, else
  // nullptr.
  const FetchSite* fetch_site(uint32_t lin) const;
  void remember_assign_site(const NamePlace& name, const VariableStore::InPlaceAssignment& written);

  VariableStore& store_;
  ValueSpace& values_;
  ControlFlow& control_;
  bool text_copy_;
  std::array<FetchSite, kSites> fetch_sites_{};
  std::array<AssignSite, kSites> assign_sites_{};
  // The address space's bytes, which never move.
  const uint8_t* raw_;
  ExpressionCompiler* compiler_ = nullptr;
};

// Installs 82, 102, 103, 139, 140, 156, 169, 174, 176 and 194. `ops` must
// outlive the table.
void install_variable_opcodes(OpcodeTable& table, VariableOpcodes& ops);

}  // namespace marlin
