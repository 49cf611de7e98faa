#pragma once
// The bytecode interpreter: one instruction pointer, an explicit bounded
// operand stack, and the fetch-dispatch loop over the 256-entry OpcodeTable.
//
// Invariants:
//  - There is one instruction pointer for the whole run. Nested interpreter
//    calls share it; whoever starts a nested call (ControlFlow::evaluate, the
//    procedure run) saves it in a call frame before and puts it back after.
//  - The operand stack is host-side, fixed in size at construction and never
//    reallocated. Overflowing it is fatal error 6, so a runaway program ends
//    cleanly instead of exhausting the host stack. Each `interpret` call owns
//    the region of entries pushed since it started; popping below the region
//    is a damaged program and also fatal error 6.
//  - The dispatch loop does nothing per instruction beyond fetching the opcode
//    and calling its handler: handlers decode their own operands with the
//    fetch_* calls below and do their own (cheap) stack bounds checks. The
//    constants and inline data (OpKind) are pushed by the loop itself, as
//    their handlers would push them.
//  - An entry is 32 bits: a packed FarPtr (a Value reference or a
//    CodeAddress) or a small integer (a condition code).
#include <cstdint>
#include <memory>
#include <span>

#include "base/address_space.h"
#include "base/errors.h"
#include "base/little_endian.h"
#include "core/compiled_sequences.h"
#include "core/opcode_table.h"

namespace marlin {

class CompiledSequences;
class ControlFlow;

// The address of an instruction; blocks begin at offset 0 of a paragraph.
using CodeAddress = FarPtr;

// The L operand: a header word whose low 12 bits count the inline bytes that
// follow it and whose top 4 bits are flags for the service.
struct InlineData {
  uint16_t header = 0;
  FarPtr data;  // the first inline byte
  uint16_t length() const { return header & 0x0FFF; }
  uint16_t flags() const { return header >> 12; }
};

// Command guard flags.
namespace guard {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kChangesDatabase = 1;   // refused on a read-only database
inline constexpr uint8_t kNotWhileCommand = 2;   // fatal error 7 inside another command
inline constexpr uint8_t kBoth = 3;
}  // namespace guard

class Interpreter {
 public:
  // 16 Ki entries (64 KiB) is far beyond what real programs push; a program
  // that needs more is looping without popping.
  static constexpr uint32_t kDefaultStackEntries = 16384;

  // The table is read, never changed, by the interpreter; it must outlive it.
  Interpreter(AddressSpace& memory, const OpcodeTable& table,
              uint32_t stack_entries = kDefaultStackEntries);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  AddressSpace& memory() { return mem_; }
  const AddressSpace& memory() const { return mem_; }

  // The control flow (frames, evaluate, errors) of this run. ControlFlow's
  // constructor attaches itself; handlers reach it through here.
  ControlFlow& control() { return *control_; }
  void attach(ControlFlow& control) { control_ = &control; }

  const OpcodeTable& table() const { return table_; }

  // The compiled forms of straight-line code that the constant and TEST
  // handlers may run instead of the instructions (none: always interpret).
  // CompiledSequences::attach sets them.
  CompiledSequences* compiled() const { return compiled_; }
  void attach_compiled(CompiledSequences* compiled) { compiled_ = compiled; }

  // --- Running code ------------------------------------------------------

  // Runs the code at `entry` until a handler returns true, then discards this
  // call's stack region and returns the result the handler set. Records the
  // entry offset (CONST addresses constants relative to it). Re-entrant;
  // on an exception the stack region and the entry offset of the caller are
  // put back before the exception leaves.
  uint32_t interpret(CodeAddress entry);

  // Set by the return opcodes before their handler returns true.
  void set_result(uint32_t result) { result_ = result; }
  void set_result(FarPtr result) { result_ = result.packed(); }

  uint16_t entry_offset() const { return entry_offset_; }

  // --- Instruction pointer and operand fetch -----------------------------
  // Offsets wrap at 16 bits within the segment, as on the processor.

  FarPtr ip() const { return ip_; }
  void set_ip(FarPtr ip) { ip_ = ip; }
  void jump_to_offset(uint16_t offset) { ip_.off = offset; }
  void skip(uint16_t n) { ip_.off = uint16_t(ip_.off + n); }

  // Every segment:offset lies inside the address space (FFFF:FFFF is its
  // last byte), so operand bytes are read without a bounds test.
  uint8_t fetch_u8() {
    uint8_t v = memory_[ip_.linear()];
    ip_.off = uint16_t(ip_.off + 1);
    return v;
  }
  uint16_t fetch_u16() {
    // One read unless the word straddles the end of the segment, where the
    // offset wraps and the second byte comes from offset 0.
    if (ip_.off != 0xFFFF) {
      uint16_t v = le16(memory_ + ip_.linear());
      ip_.off = uint16_t(ip_.off + 2);
      return v;
    }
    uint16_t lo = fetch_u8();
    return uint16_t(lo | (fetch_u8() << 8));
  }
  // The L operand: the header word, then the inline bytes are skipped.
  InlineData fetch_inline() {
    InlineData d;
    d.header = fetch_u16();
    d.data = ip_;
    skip(d.length());
    return d;
  }

  // --- Operand stack -----------------------------------------------------

  void push(uint32_t entry) {
    if (sp_ == capacity_) stack_fault();
    stack_[sp_++] = entry;
  }
  void push(FarPtr p) { push(p.packed()); }
  // An L operand as a command service expects it: the header word, then the
  // address of the inline data on top.
  void push(const InlineData& d) {
    push(uint32_t(d.header));
    push(d.data);
  }
  uint32_t pop() {
    if (sp_ == base_) stack_fault();
    return stack_[--sp_];
  }
  FarPtr pop_ptr() { return FarPtr::unpack(pop()); }
  // depth 0 is the top entry.
  uint32_t peek(uint32_t depth = 0) const {
    if (depth >= sp_ - base_) stack_fault();
    return stack_[sp_ - 1 - depth];
  }
  FarPtr peek_ptr(uint32_t depth = 0) const { return FarPtr::unpack(peek(depth)); }
  // The top entry itself, checked once; valid until the next push or pop.
  uint32_t& top() {
    if (sp_ == base_) stack_fault();
    return stack_[sp_ - 1];
  }
  // Replaces the top entry.
  void replace_top(uint32_t entry) {
    if (sp_ == base_) stack_fault();
    stack_[sp_ - 1] = entry;
  }
  void replace_top(FarPtr p) { replace_top(p.packed()); }
  void drop(uint32_t n) {
    if (n > sp_ - base_) stack_fault();
    sp_ -= n;
  }
  // The top n entries, deepest (pushed first) at index 0, top at n - 1. The
  // view is invalidated by the next push or pop.
  std::span<const uint32_t> top_entries(uint32_t n) const {
    if (n > sp_ - base_) stack_fault();
    return {stack_.get() + (sp_ - n), n};
  }
  // Entries pushed since the current `interpret` call began.
  uint32_t region_size() const { return sp_ - base_; }
  void empty_region() { sp_ = base_; }
  uint32_t stack_depth() const { return sp_; }  // all regions; for tests
  // Entries that can still be pushed before the stack overflows.
  uint32_t stack_room() const { return capacity_ - sp_; }

  // --- Calling convention for services -----------------------------------

  // Expression opcode: `service(operands)` gets the top n entries (deepest
  // first) and returns the reference of its result Value (a FarPtr). The n
  // entries are then replaced by the result. A selector, when the opcode has
  // one, is simply captured by the handler's call of its service.
  template <class Service>
  void call_expression(uint32_t n, Service&& service) {
    FarPtr result = service(top_entries(n));
    // The result takes the place of the deepest operand: with n >= 1 the
    // push after the drop cannot overflow.
    if (n > sp_ - base_) stack_fault();
    if (n == 0) {
      push(result);
      return;
    }
    sp_ -= n - 1;
    stack_[sp_ - 1] = result.packed();
  }

  // Command opcode: the handler has read its inline operands and pushed them
  // in code order (an L operand as its header word, then its data address).
  // Applies the guard (when flags is not kNone); a refused command is skipped.
  // Otherwise runs `service()` with the command-in-progress mark held (for a
  // guarded command) and afterwards empties the whole stack region, however
  // many entries the service consumed. The mark is cleared on every way out
  // of the service, an exception included.
  template <class Service>
  void run_command(uint8_t guard_flags, Service&& service) {
    if (guard_flags != guard::kNone && !guard_command(guard_flags)) return;
    {
      CommandMark mark(*this, guard_flags != guard::kNone);
      service();
    }
    empty_region();
  }

  // The command guard, tested in this order:
  //  flag 2: a command in progress is fatal error 7;
  //  flag 1: a read-only database sets the pending ErrorCode 41, releases the
  //          statement's temporaries, empties the stack region and returns
  //          false (the command is skipped);
  //  otherwise returns true and the caller sets the command-in-progress mark
  //  (run_command does all of this).
  bool guard_command(uint8_t flags);

  // Holds the command-in-progress mark for one guarded command.
  class CommandMark {
   public:
    CommandMark(Interpreter& in, bool hold) : in_(in), hold_(hold) {
      if (hold_) in_.command_in_progress_ = true;
    }
    ~CommandMark() {
      if (hold_) in_.command_in_progress_ = false;
    }
    CommandMark(const CommandMark&) = delete;
    CommandMark& operator=(const CommandMark&) = delete;

   private:
    Interpreter& in_;
    bool hold_;
  };

  bool command_in_progress() const { return command_in_progress_; }

  // Tells the guard whether the open database is read-only. The database
  // engine installs the probe when the runtime is put together; without one
  // no database is read-only.
  using ReadOnlyProbe = bool (*)(void* context);
  void set_read_only_probe(ReadOnlyProbe probe, void* context) {
    read_only_probe_ = probe;
    read_only_context_ = context;
  }
  bool database_read_only() const { return read_only_probe_ && read_only_probe_(read_only_context_); }

  // The condition-analysis flag: on exactly while the record run of a
  // compiled row-selection condition executes (recorded, then replayed by the
  // condition machinery, which switches it); off everywhere else. Opcodes 102
  // and 108 to 111 read it.
  bool condition_analysis() const { return condition_analysis_; }
  void set_condition_analysis(bool on) { condition_analysis_ = on; }

 private:
  [[noreturn]] void stack_fault() const;

  AddressSpace& mem_;
  // The address space's bytes, which never move (for the operand fetch).
  const uint8_t* memory_;
  const OpcodeTable& table_;
  ControlFlow* control_ = nullptr;
  CompiledSequences* compiled_ = nullptr;

  FarPtr ip_;
  uint16_t entry_offset_ = 0;
  uint32_t result_ = 0;

  std::unique_ptr<uint32_t[]> stack_;
  uint32_t capacity_;
  uint32_t sp_ = 0;    // entries in use
  uint32_t base_ = 0;  // first entry of the current interpret call's region

  bool command_in_progress_ = false;
  bool condition_analysis_ = false;
  ReadOnlyProbe read_only_probe_ = nullptr;
  void* read_only_context_ = nullptr;
};

namespace interpreter_detail {

// Puts the caller's stack region and entry offset back however interpret
// ends, so that an abort caught by an outer evaluate finds its own region
// intact and nothing of the aborted call left on the stack.
class RegionScope {
 public:
  RegionScope(uint32_t& sp, uint32_t& base, uint16_t& entry_offset)
      : sp_(sp), base_(base), entry_offset_(entry_offset), saved_base_(base), saved_entry_(entry_offset) {
    base_ = sp_;
  }
  ~RegionScope() {
    sp_ = base_;
    base_ = saved_base_;
    entry_offset_ = saved_entry_;
  }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;

 private:
  uint32_t& sp_;
  uint32_t& base_;
  uint16_t& entry_offset_;
  uint32_t saved_base_;
  uint16_t saved_entry_;
};

}  // namespace interpreter_detail

// Compiled into each caller (the entry routine, the nested evaluation, the
// procedure run) whatever the compiler would choose: left to itself it keeps
// an outlined copy for the nested evaluation and compiles the others less
// tightly, which costs a loop of ordinary statements about 3 % of its
// instructions.
[[gnu::always_inline]] inline uint32_t Interpreter::interpret(CodeAddress entry) {
  interpreter_detail::RegionScope region(sp_, base_, entry_offset_);
  entry_offset_ = entry.off;
  ip_ = entry;
  result_ = 0;
  // Fetch and dispatch: every entry of the table has a handler (the table
  // starts filled with the no-function handler). The memory and the table
  // are taken once: the address space's storage never moves, and every
  // segment:offset lies inside it (FFFF:FFFF is its last byte), so the fetch
  // is the one fetch_u8 makes without its bounds test.
  //
  // The constants and inline data (their OpKind) are pushed here without a
  // handler call, exactly as their handlers push them; what they would not
  // do alike (an operand that wraps at the segment's end, a full stack, a
  // constant that may start a compiled statement) goes to the handler.
  const uint8_t* const memory = memory_;
  const OpEntry* const table = &table_[0];
  const uint16_t entry_offset = entry.off;
  for (;;) {
    const uint32_t at = ip_.linear();
    const OpEntry& op = table[memory[at]];
    if (op.kind != OpKind::kHandler && ip_.off <= 0xFFFC && sp_ != capacity_) {
      const uint16_t w = le16(memory + at + 1);
      const uint16_t seg = ip_.seg;
      // CONST and CONSTA each take their own path: one select fewer on the
      // instruction most code starts its statements with.
      switch (op.kind) {
        case OpKind::kEntryConstant:
          if (compiled_ && !compiled_->known_uncompiled(ip_, entry_offset)) break;
          stack_[sp_++] = FarPtr{seg, uint16_t(w + entry_offset)}.packed();
          ip_.off = uint16_t(ip_.off + 3);
          continue;
        case OpKind::kSegmentConstant:
          if (compiled_ && !compiled_->known_uncompiled(ip_, entry_offset)) break;
          stack_[sp_++] = FarPtr{seg, w}.packed();
          ip_.off = uint16_t(ip_.off + 3);
          continue;
        case OpKind::kInlineData:
        case OpKind::kInlineDataEven: {
          const uint16_t data = uint16_t(ip_.off + 3);
          stack_[sp_++] = FarPtr{seg, op.kind == OpKind::kInlineData ? data : uint16_t((data + 1) & ~1u)}.packed();
          ip_.off = uint16_t(data + w);
          continue;
        }
        case OpKind::kHandler:
          break;
      }
    }
    ip_.off = uint16_t(ip_.off + 1);
    if (op.handler(*this, op.context)) break;
  }
  return result_;
}


}  // namespace marlin
