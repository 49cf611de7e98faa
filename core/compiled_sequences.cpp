#include "core/compiled_sequences.h"

#include <cstring>
#include <string_view>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/value_opcodes.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "values/operator_tables.h"
#include "values/operators_numeric.h"
#include "values/value.h"

namespace marlin {

// What each instruction a form stands in for (core/opcodes.h) touches when
// interpreted, and what the form does instead:
//
//  CONST, CONSTA
//            push a reference to a constant in the code: one stack entry.
//            The form reads the constant when it is built and compares its
//            bytes at every use.
//  ZERO, TRUE, TRUE2, FALSE
//            push the shared INTEGER zero, TRUE or FALSE: one entry.
//  INT8      makes an INTEGER temporary in the arena (fatal error 2 when the
//            arena is full) and pushes it: the form asks for room first.
//  FETCH     aborts the evaluation while the condition-analysis flag is on;
//            releases the name (a constant, never a temporary, since no form
//            reads code inside the arena) and replaces it by the Variable's
//            own Value, or by a new ".NAME" TEXT when there is none. The form
//            runs only for an existing, non-null INTEGER Variable and flag
//            off. The lookup leaves the store's chain position and lookup
//            caches behind; the position is read only by the insert that
//            always follows a lookup of its own, and the caches answer what
//            the walk does, so skipping the lookup changes nothing seen.
//  ADD, SUB  release both operands (at most temporaries of the same
//            statement, whose space ASSIGN or the end of the nested
//            evaluation gives back anyway), make an INTEGER temporary (fatal
//            error 2 without room) or the shared null on overflow or a null
//            operand. The form runs only when the sum is in range.
//  MUL       the same, but a product outside the range is a
//            DOUBLE whatever the overflow setting says.
//  EQ to LE, EQA to LEA
//            set the type context of the depth to "no context" and push the
//            shared TRUE or FALSE after releasing the operands. In a tested
//            form that depth is the nested evaluation's own, gone when it
//            ends; a statement form never assigns a condition Value, so it
//            holds no comparison, and ASSIGN resets the context anyway.
//  ASSIGN    stores the Value (an INTEGER into an INTEGER Variable replaces
//            its 8 payload bytes: the value, then zeros), resets the type
//            context, gives back the statement's temporaries (the arena to
//            the state its depth's frame saved) and empties the stack region.
//            The form does exactly that, for an existing INTEGER target.
//  EOS       ControlFlow::end_of_statement, which the form calls itself with
//            the instruction pointer after the EOS, as the handler runs. The
//            DATA and TEST after it run compiled only when that end was
//            quiet: no ErrorCode reported, no request to stop, no question
//            asked (so nothing was written to memory).
//  DATA      pushes the address of the inline sequence: the form pushes it.
//  TEST      leaves that address on the stack, evaluates the sequence (see
//            below), jumps to its target unless the code is 2, and calls the
//            abort prompt, which the form calls itself.
//  COND, NOT, SAT
//            return the condition code; the nested evaluation around the
//            sequence enters a depth (fatal error 3 at 24), runs with its
//            own stack region (fatal error 6 when the stack is full) and puts
//            the instruction pointer, the arena, the entry offset and the
//            region back. The form asks for the depth and the stack room and
//            returns the same code; nothing it leaves differs from what the
//            evaluation leaves (the frame and type context of the depth above
//            are dead once it is left).

namespace {

constexpr int kMaxInstructions = 16;
// Arena bytes of one INTEGER temporary: its TypeCode word and payload.
constexpr uint32_t kIntegerTemporaryBytes = 6;

// What the interpreter's stack would hold, entry by entry, while decoding.
struct Slot {
  enum Kind : uint8_t { kInteger, kCondition, kName } kind;
  std::string_view name;  // kName: the characters of the TEXT constant, in place
};

// At most kMaxStack slots and one over (which fails the decode), without
// allocating: decoding runs at the first pass of every constant opcode.
class SlotStack {
 public:
  bool push(Slot s) {
    if (size_ == slots_.size()) return false;
    slots_[size_++] = s;
    return true;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Slot& back() { return slots_[size_ - 1]; }
  Slot& operator[](size_t k) { return slots_[k]; }
  void pop_back() { --size_; }

 private:
  std::array<Slot, CompiledSequences::kMaxStack + 1> slots_{};
  size_t size_ = 0;
};

// A name the site cache cannot stand for: "%d" argument names follow the
// argument level, "#" names are the built-ins, 0xFF is refused by the store.
bool compilable_name(std::string_view name) {
  if (name.empty()) return false;
  const uint8_t first = uint8_t(name[0]);
  return first != '%' && first != '#' && first != 0xFF;
}

bool overlaps(uint32_t a, uint32_t a_length, uint32_t b, uint32_t b_length) {
  return a < b + b_length && b < a + a_length;
}

}  // namespace

CompiledSequences::CompiledSequences(Interpreter& in, ControlFlow& control, VariableStore& store, ValueSpace& values,
                                     const VariableOpcodes& variables)
    : in_(in),
      control_(control),
      store_(store),
      values_(values),
      variables_(variables),
      raw_(in.memory().bytes(0u, AddressSpace::kSize).data()) {
  uncompiled_.fill(~uint64_t(0));
}

CompiledSequences::Form& CompiledSequences::slot(std::array<Form, kSlots>& table, FarPtr start,
                                                 uint16_t entry_offset) {
  // Two ways per set: a place found in either is used; a new one replaces a
  // place where nothing compiled before it replaces a form, so that the
  // constants inside expressions, which never start a statement, do not
  // push out the statements that do. A place is its segment and offset, not
  // its linear address: the constants are addressed in the segment.
  const uint32_t h = ((start.packed() * 0x9E3779B1u) ^ (uint32_t(entry_offset) * 0x85EBCA6Bu)) >> 24;
  Form& first = table[h & ~1u];
  Form& second = table[h | 1u];
  if (first.at == start && first.entry_offset == entry_offset) return first;
  if (second.at == start && second.entry_offset == entry_offset) return second;
  if (first.shape == Shape::kNone) return first;
  if (second.shape == Shape::kNone) return second;
  return (h & 1u) ? second : first;
}

CompiledSequences::Form* CompiledSequences::form_for(std::array<Form, kSlots>& table, Shape shape, FarPtr start,
                                                     uint16_t entry_offset) {
  Form& f = slot(table, start, entry_offset);
  if (!(f.at == start) || f.entry_offset != entry_offset) {
    compile(f, shape, start, entry_offset);
  } else if (f.shape == Shape::kNone) {
    // A place where nothing compiled stays so; should its code change, that
    // only costs speed.
    return nullptr;
  } else if (!still_valid(f)) {
    compile(f, shape, start, entry_offset);
  }
  return f.shape == shape ? &f : nullptr;
}

bool CompiledSequences::still_valid(const Form& f) const {
  uint64_t differences = f.table_version ^ in_.table().version();
  for (uint8_t k = 0; k < f.checks; ++k) {
    uint64_t now;
    std::memcpy(&now, raw_ + f.check[k].linear, sizeof now);
    differences |= now ^ f.check[k].bytes;
  }
  return differences == 0;
}

bool CompiledSequences::add_check(Form& f, uint32_t linear, uint32_t length) {
  // Covered eight bytes at a time, the last piece overlapping the one before
  // it; a range shorter than eight is widened (its neighbours then count).
  // A piece already covered by another is not taken twice.
  if (length == 0) return true;
  for (uint32_t at = 0;; at += 8) {
    const uint32_t piece = at + 8 <= length ? linear + at : linear + (length > 8 ? length - 8 : 0);
    if (piece > AddressSpace::kSize - 8) return false;
    bool covered = false;
    for (uint8_t k = 0; k < f.checks && !covered; ++k) covered = f.check[k].linear == piece;
    if (!covered) {
      if (f.checks == kMaxChecks) return false;
      Check& c = f.check[f.checks++];
      c.linear = piece;
      std::memcpy(&c.bytes, raw_ + piece, sizeof c.bytes);
    }
    if (at + 8 >= length) return true;
  }
}

bool CompiledSequences::decode(Form& f, Program& program, Shape shape, uint16_t seg, uint16_t& off,
                               uint16_t entry_offset) {
  const OpcodeTable& table = in_.table();
  const ScratchArena& arena = values_.arena();
  const uint32_t arena_start = FarPtr{arena.segment(), 0}.linear();
  const uint32_t arena_size = arena.size();

  SlotStack stack;
  auto push = [&](Slot s) {
    if (!stack.push(s) || stack.size() > kMaxStack) return false;
    if (stack.size() > program.max_stack) program.max_stack = uint8_t(stack.size());
    return true;
  };
  auto emit = [&](Op op, uint8_t arg = 0, int32_t value = 0) {
    if (program.steps == kMaxSteps) return false;
    program.step[program.steps++] = Step{op, arg, value};
    return true;
  };
  auto site_for = [&](std::string_view name, uint8_t& index) {
    for (uint8_t k = 0; k < f.sites; ++k) {
      if (f.name[k] == name) {
        index = k;
        return true;
      }
    }
    if (f.sites == kMaxSites) return false;
    f.name[f.sites] = std::string(name);
    index = f.sites++;
    return true;
  };
  // A Value the code refers to: its bytes are compared on entry, and it may
  // not lie in the arena, whose temporaries would overwrite it.
  auto constant = [&](FarPtr ref) {
    const uint32_t lin = ref.linear();
    if (lin < 2 || lin > AddressSpace::kSize - 8) return false;
    const TypeCode t = le16(raw_ + lin - 2);
    if (t == kInteger) {
      const uint32_t bits = le32(raw_ + lin);
      if (bits == kNullMarker || overlaps(lin - 2, 6, arena_start, arena_size) || !add_check(f, lin - 2, 6))
        return false;
      return emit(Op::kConstant, 0, int32_t(bits)) && push({Slot::kInteger, {}});
    }
    if (t == kText) {
      const uint32_t n = le16(raw_ + lin);
      if (n == 0 || n > kMaxNameBytes || lin + 2 + n > AddressSpace::kSize) return false;
      if (overlaps(lin - 2, 4 + n, arena_start, arena_size) || !add_check(f, lin - 2, 4 + n)) return false;
      return push({Slot::kName, std::string_view(reinterpret_cast<const char*>(raw_ + lin + 2), n)});
    }
    return false;
  };
  auto shared_condition = [&](FarPtr ref, bool value) {
    const uint32_t lin = ref.linear();
    if (lin < 2 || !add_check(f, lin - 2, 4)) return false;
    return emit(Op::kConstant, 0, value ? 1 : 0) && push({Slot::kCondition, {}});
  };
  auto two_integers = [&] {
    return stack.size() >= 2 && stack[stack.size() - 1].kind == Slot::kInteger &&
           stack[stack.size() - 2].kind == Slot::kInteger;
  };
  auto byte_at = [&](uint16_t o) { return raw_[FarPtr{seg, o}.linear()]; };

  auto finish = [&] {
    const Step* st = program.step.data();
    program.binary = program.steps == 3 && st[0].op <= Op::kFetch && st[1].op <= Op::kFetch && st[2].op > Op::kFetch;
    return true;
  };

  for (int n = 0; n < kMaxInstructions; ++n) {
    // The code stays well inside its segment, so no operand wraps.
    if (off > 0xFFF0) return false;
    const OpEntry& entry = table[byte_at(off)];
    ++off;
    const ControlHandler control = control_handler_of(entry, values_);
    switch (control) {
      case ControlHandler::kEntryConstant:
      case ControlHandler::kSegmentConstant: {
        const uint16_t w = le16(raw_ + FarPtr{seg, off}.linear());
        off = uint16_t(off + 2);
        if (!constant(FarPtr{seg, uint16_t(control == ControlHandler::kEntryConstant ? w + entry_offset : w)}))
          return false;
        continue;
      }
      case ControlHandler::kInterpreterZero:
        if (!constant(values_.interpreter_zero())) return false;
        continue;
      case ControlHandler::kTrue:
      case ControlHandler::kFalse:
        if (!shared_condition(control == ControlHandler::kTrue ? values_.true_value() : values_.false_value(),
                              control == ControlHandler::kTrue))
          return false;
        continue;
      case ControlHandler::kSmallInteger:
        if (!emit(Op::kConstant, 0, byte_at(off)) || !push({Slot::kInteger, {}})) return false;
        off = uint16_t(off + 1);
        ++program.temporaries;
        continue;
      case ControlHandler::kReturnUnlessFalse:
      case ControlHandler::kReturnNegated:
      case ControlHandler::kReturnSatisfied:
        if (shape != Shape::kTested || stack.size() != 1 || stack[0].kind == Slot::kName) return false;
        f.ending = control == ControlHandler::kReturnUnlessFalse ? Ending::kUnlessFalse
                   : control == ControlHandler::kReturnNegated   ? Ending::kNegated
                                                                 : Ending::kSatisfied;
        return finish();
      case ControlHandler::kOther:
        break;
      default:
        return false;
    }
    switch (variable_handler_of(entry, variables_)) {
      case VariableHandler::kFetch: {
        if (stack.empty() || stack.back().kind != Slot::kName || !compilable_name(stack.back().name)) return false;
        uint8_t site;
        if (!site_for(stack.back().name, site) || !emit(Op::kFetch, site)) return false;
        stack.back() = {Slot::kInteger, {}};
        continue;
      }
      case VariableHandler::kAssign: {
        if (shape != Shape::kStatement || stack.size() != 2 || stack[0].kind != Slot::kName ||
            stack[1].kind != Slot::kInteger)
          return false;
        // The store is given the name cut to its significant characters.
        const std::string_view name = stack[0].name.substr(0, std::min(stack[0].name.size(), kNameSignificant));
        if (!compilable_name(name) || !site_for(name, f.target)) return false;
        if (off <= 0xFFF0 && control_handler_of(table[byte_at(off)], values_) == ControlHandler::kEndStatement) {
          f.ends_statement = true;
          ++off;
        }
        return finish();
      }
      case VariableHandler::kOther:
        break;
    }
    const ValueHandler v = value_handler_of(entry, values_);
    if (v.kind == ValueHandler::kOther || !two_integers()) return false;
    stack.pop_back();
    if (v.kind == ValueHandler::kCompare) {
      stack.back() = {Slot::kCondition, {}};
      if (!emit(Op::kCompare, uint8_t(v.selector & kRelMask))) return false;
    } else {
      ++program.temporaries;
      const Op op = v.kind == ValueHandler::kAdd        ? Op::kAdd
                    : v.kind == ValueHandler::kSubtract ? Op::kSubtract
                                                        : Op::kMultiply;
      if (!emit(op)) return false;
    }
  }
  return false;
}

void CompiledSequences::compile(Form& f, Shape shape, FarPtr start, uint16_t entry_offset) {
  f = Form{};
  f.at = start;
  f.entry_offset = entry_offset;
  f.table_version = in_.table().version();
  const ScratchArena& arena = values_.arena();
  const uint32_t arena_start = FarPtr{arena.segment(), 0}.linear();
  const uint16_t seg = start.seg;
  uint16_t off = start.off;

  if (shape == Shape::kTested) {
    if (!decode(f, f.test, shape, seg, off, entry_offset)) return;
  } else {
    if (!decode(f, f.value, shape, seg, off, entry_offset)) return;
    f.statement_length = uint16_t(off - start.off);
    compile_following_test(f, seg, off);
  }
  f.length = uint16_t(off - start.off);
  const uint32_t start_linear = start.linear();
  if (overlaps(start_linear, f.length, arena_start, arena.size()) || !add_check(f, start_linear, f.length)) return;
  f.shape = shape;
}

void CompiledSequences::compile_following_test(Form& f, uint16_t seg, uint16_t& off) {
  if (!f.ends_statement || off > 0xFFF0 ||
      control_handler_of(in_.table()[raw_[FarPtr{seg, off}.linear()]], values_) != ControlHandler::kInlineData)
    return;
  // Decoding adds sites and checks as it goes: a sequence that does not
  // compile must leave none of them behind.
  const Form statement = f;
  const uint16_t length = le16(raw_ + FarPtr{seg, uint16_t(off + 1)}.linear());
  const uint16_t sequence = uint16_t(off + 3);
  uint16_t end = sequence;
  const uint16_t test_at = uint16_t(sequence + length);
  const bool compiles = length < 0x100 && test_at <= 0xFFF0 &&
                        decode(f, f.test, Shape::kTested, seg, end, sequence) && end <= test_at &&
                        control_handler_of(in_.table()[raw_[FarPtr{seg, test_at}.linear()]], values_) ==
                            ControlHandler::kConditionalBranch;
  if (!compiles) {
    f = statement;
    return;
  }
  f.has_test = true;
  f.sequence_offset = sequence;
  f.test_target = le16(raw_ + FarPtr{seg, uint16_t(test_at + 1)}.linear());
  off = uint16_t(test_at + 3);
}

inline bool CompiledSequences::sites_ready(Form& f) {
  if (f.sites_resolved && f.generation == store_.generation()) return f.sites_ready;
  return resolve_sites(f);
}

bool CompiledSequences::resolve_sites(Form& f) {
  f.sites_resolved = true;
  f.generation = store_.generation();
  f.sites_ready = false;
  for (uint8_t k = 0; k < f.sites; ++k) {
    f.payload[k] = 0;
    const uint16_t r = store_.find_variable(f.name[k]);
    if (is_lookup_code(r)) return false;
    const uint32_t payload = store_.found_value(r).linear();
    if (payload < 2 || payload > AddressSpace::kSize - 8) return false;
    f.payload[k] = payload;
  }
  if (f.shape == Shape::kStatement) {
    // Storing must not change the code or a constant the form read (what
    // would run next would then differ).
    const uint32_t p = f.payload[f.target] - 2;
    for (uint8_t k = 0; k < f.checks; ++k)
      if (overlaps(p, 10, f.check[k].linear, 8)) return false;
  }
  f.sites_ready = true;
  return true;
}

inline bool CompiledSequences::room_for(const Program& p, uint32_t extra) const {
  if (in_.condition_analysis() || in_.stack_room() < p.max_stack + extra) return false;
  if (p.temporaries == 0) return true;
  // Conservatively as if no temporary were released before the last is
  // made; the interpreter raises fatal error 2 itself when this is short.
  const ScratchArena& arena = values_.arena();
  return arena.count() + p.temporaries <= ScratchArena::kMaxLive &&
         uint32_t(arena.used_bytes()) + kIntegerTemporaryBytes * p.temporaries < arena.size();
}

inline bool CompiledSequences::operand(const Form& f, const Step& s, int32_t& v) const {
  if (s.op == Op::kConstant) {
    v = s.value;
    return true;
  }
  const uint32_t payload = f.payload[s.arg];
  const uint32_t bits = le32(raw_ + payload);
  if (le16(raw_ + payload - 2) != kInteger || bits == kNullMarker) return false;
  v = int32_t(bits);
  return true;
}

inline bool CompiledSequences::apply(const Step& s, int32_t l, int32_t r, int32_t& v) {
  if (s.op == Op::kCompare) {
    const uint8_t relation = l < r ? kRelLess : l > r ? kRelGreater : kRelEqual;
    v = (relation & s.arg) != 0 ? 1 : 0;
    return true;
  }
  // Exact in 64 bits; outside the INTEGER range the interpreter makes the
  // null, or a DOUBLE.
  const int64_t x = s.op == Op::kAdd ? int64_t(l) + r : s.op == Op::kSubtract ? int64_t(l) - r : int64_t(l) * r;
  v = int32_t(x);
  return in_integer_range(x);
}

inline bool CompiledSequences::evaluate(const Form& f, const Program& p, int32_t& result) const {
  if (!p.binary) return evaluate_steps(f, p, result);
  int32_t l, r;
  return operand(f, p.step[0], l) && operand(f, p.step[1], r) && apply(p.step[2], l, r, result);
}

bool CompiledSequences::evaluate_steps(const Form& f, const Program& p, int32_t& result) const {
  int32_t stack[kMaxStack];
  int sp = 0;
  for (uint8_t k = 0; k < p.steps; ++k) {
    const Step& step = p.step[k];
    if (step.op <= Op::kFetch) {
      if (!operand(f, step, stack[sp++])) return false;
    } else {
      --sp;
      if (!apply(step, stack[sp - 1], stack[sp], stack[sp - 1])) return false;
    }
  }
  result = stack[sp - 1];
  return true;
}

uint32_t CompiledSequences::condition_code(const Form& f, int32_t value) {
  // As the return opcodes make it from the first payload word of the Value
  // on top.
  const uint16_t word = uint16_t(value);
  switch (f.ending) {
    case Ending::kUnlessFalse: return word == 0 ? kConditionNotSatisfied : kConditionSatisfied;
    case Ending::kNegated: return word == 1 ? kConditionNotSatisfied : kConditionSatisfied;
    case Ending::kSatisfied: break;
  }
  return kConditionSatisfied;
}

bool CompiledSequences::run_statement(FarPtr start) {
  if (!enabled_) return false;
  Form* found = form_for(statements_, Shape::kStatement, start, in_.entry_offset());
  if (found == nullptr) {
    const uint64_t key = uncompiled_key(start, in_.entry_offset());
    const Form& f = slot(statements_, start, in_.entry_offset());
    if (f.shape == Shape::kNone) uncompiled_[uncompiled_slot(key)] = key;
    return false;
  }
  Form& f = *found;
  // After the first turn the TEST has already sent the instruction pointer
  // back to `start`: a guard that fails then leaves the interpreter to go on
  // from there, and the turns that ran have run.
  for (bool ran = false;; ran = true) {
    int32_t value;
    if (!sites_ready(f) || !room_for(f.value, 0) || !evaluate(f, f.value, value) ||
        le16(raw_ + f.payload[f.target] - 2) != kInteger) {
      return ran;
    }
    const uint32_t target = f.payload[f.target];
    put_le32(raw_ + target, uint32_t(value));
    put_le32(raw_ + target + 4, 0);
    control_.frames().set_type_context(CallFrames::kNoTypeContext);
    control_.release_statement_temporaries();
    in_.empty_region();
    in_.set_ip(FarPtr{start.seg, uint16_t(start.off + f.statement_length)});
    ++runs_;
    if (!f.ends_statement) return true;
    if (!f.has_test) {
      control_.end_of_statement();
      return true;
    }
    // A quiet end of statement only records "no error" and polls the
    // keyboard; anything more and the interpreter goes on from here.
    const bool quiet = control_.pending_error() == 0 && !control_.abort_requested();
    const uint32_t asked = control_.questions_asked();
    control_.end_of_statement();
    if (!quiet || control_.questions_asked() != asked || !run_following_test(f, start)) return true;
    if (control_.questions_asked() != asked || !(in_.ip() == start)) return true;
  }
}

bool CompiledSequences::run_following_test(Form& f, FarPtr start) {
  int32_t value;
  if (control_.depth() + 1 >= CallFrames::kMaxDepths || !room_for(f.test, 1) || !sites_ready(f) ||
      !evaluate(f, f.test, value))
    return false;
  in_.push(FarPtr{start.seg, f.sequence_offset});
  const uint16_t after = uint16_t(start.off + f.length);
  in_.set_ip(FarPtr{start.seg, condition_code(f, value) == kConditionSatisfied ? after : f.test_target});
  ++runs_;
  control_.abort_prompt();
  return true;
}

uint32_t CompiledSequences::run_tested(FarPtr code) {
  if (!enabled_) return 0;
  Form* f = form_for(tested_, Shape::kTested, code, code.off);
  if (f == nullptr) return 0;
  int32_t value;
  if (control_.depth() + 1 >= CallFrames::kMaxDepths || !room_for(f->test, 0) || !sites_ready(*f) ||
      !evaluate(*f, f->test, value)) {
    return 0;
  }
  ++runs_;
  return condition_code(*f, value);
}

}  // namespace marlin
