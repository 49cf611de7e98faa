#include "core/compiled_sequences.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/little_endian.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/opcode_info.h"
#include "base/opcodes.h"
#include "core/variables.h"
#include "values/comparison.h"
#include "values/operator_tables.h"
#include "values/operators.h"
#include "values/operators_numeric.h"
#include "values/value.h"

namespace marlin {

// What each instruction a form stands in for (base/opcodes.h) touches when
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
//            off (in a text comparison a TEXT, in a CURRENCY sum a
//            CURRENCY); for a TEXT only while the arena has room for the
//            copy that the descriptor's text-copy flag makes FETCH take of
//            it (fatal error 2 without room). The lookup leaves the store's
//            chain position and lookup caches behind; the position is read
//            only by the insert that always follows a lookup of its own, and
//            the caches answer what the walk does, so skipping the lookup
//            changes nothing seen.
//  ADD, SUB  release both operands (at most temporaries of the same
//            statement, whose space ASSIGN or the end of the nested
//            evaluation gives back anyway), make an INTEGER temporary (fatal
//            error 2 without room) or the shared null on overflow or a null
//            operand. The form runs only when the sum is in range. Of
//            two CURRENCY amounts, ADD and SUB make a CURRENCY temporary
//            (10 bytes) of currency_sum_of, or the null from 10^16 on: the
//            form runs for two amounts that are not null, with room for
//            the temporary, when the sum is not null.
//  MUL       the same, but a product outside the range is a
//            DOUBLE whatever the overflow setting says.
//  EQ to LE, EQA to LEA
//            set the type context of the depth to "no context" and push the
//            shared TRUE or FALSE after releasing the operands. In a tested
//            form that depth is the nested evaluation's own, gone when it
//            ends; a statement form never assigns a condition Value, so it
//            holds no comparison, and ASSIGN resets the context anyway.
//            A TEXT Variable against a TEXT constant (neither null) is
//            decided by two_texts_relation, which the interpreted comparison
//            of two TEXTs calls with the same characters and settings.
//  ASSIGN    stores the Value (an INTEGER into an INTEGER Variable replaces
//            its 8 payload bytes: the value, then zeros; a CURRENCY into a
//            CURRENCY Variable, its four words), resets the type
//            context, gives back the statement's temporaries (the arena to
//            the state its depth's frame saved) and empties the stack region.
//            The form does exactly that, for an existing target of the
//            value's type.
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
  enum Kind : uint8_t { kInteger, kCondition, kName, kCurrency } kind;
  std::string_view name;  // kName: the characters of the TEXT constant, in place
  uint32_t linear = 0;    // kName: the constant's linear address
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

CompiledSequences::CompiledSequences(Interpreter& in, ControlFlow& control, VariableStore& store, ValueSpace& values)
    : in_(in), control_(control), store_(store), values_(values), raw_(in.memory().bytes(0u, AddressSpace::kSize).data()) {
  uncompiled_.fill(~uint64_t(0));
}

CompiledSequences::~CompiledSequences() { detach(); }

void CompiledSequences::attach() {
  attached_version_ = in_.table().version();
  // What was found not to compile under another table may compile now.
  uncompiled_.fill(~uint64_t(0));
  in_.attach_compiled(this);
}

void CompiledSequences::detach() {
  if (in_.compiled() == this) in_.attach_compiled(nullptr);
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

// One expression decoded step by step: each instruction either becomes a
// step of the program (with what the interpreter's stack would hold beside
// it) or ends the decode, compiled or not.
class CompiledSequences::Decoder {
 public:
  Decoder(CompiledSequences& owner, Form& f, Program& program, Shape shape, uint16_t seg, uint16_t entry_offset)
      : owner_(owner), f_(f), program_(program), shape_(shape), seg_(seg), entry_offset_(entry_offset) {
    const ScratchArena& arena = owner.values_.arena();
    arena_start_ = FarPtr{arena.segment(), 0}.linear();
    arena_size_ = arena.size();
  }

  // False when something at `off` is not compiled.
  bool run(uint16_t& off) {
    for (int n = 0; n < kMaxInstructions; ++n) {
      // The code stays well inside its segment, so no operand wraps.
      if (off > 0xFFF0) return false;
      const Op op = Op(byte_at(off));
      ++off;
      switch (step(op, off)) {
        case Next::kGoOn: continue;
        case Next::kCompiled: return finish();
        case Next::kNotCompiled: return false;
      }
    }
    return false;
  }

 private:
  enum class Next : uint8_t { kGoOn, kCompiled, kNotCompiled };
  static Next go_on_if(bool ok) { return ok ? Next::kGoOn : Next::kNotCompiled; }

  Next step(Op op, uint16_t& off) {
    switch (op) {
      case Op::CONST:
      case Op::CONSTA: {
        const uint16_t w = le16(owner_.raw_ + FarPtr{seg_, off}.linear());
        off = uint16_t(off + 2);
        return go_on_if(constant(FarPtr{seg_, uint16_t(op == Op::CONST ? w + entry_offset_ : w)}));
      }
      case Op::ZERO: return go_on_if(constant(owner_.values_.interpreter_zero()));
      case Op::TRUE:
      case Op::TRUE2: return go_on_if(shared_condition(owner_.values_.true_value(), true));
      case Op::FALSE: return go_on_if(shared_condition(owner_.values_.false_value(), false));
      case Op::INT8: {
        const uint8_t b = byte_at(off);
        off = uint16_t(off + 1);
        ++program_.temporaries;
        return go_on_if(emit(StepOp::kConstant, 0, b) && push({Slot::kInteger, {}}));
      }
      case Op::COND: return ending(Ending::kUnlessFalse);
      case Op::NOT: return ending(Ending::kNegated);
      case Op::SAT:
      case Op::SAT2: return ending(Ending::kSatisfied);
      case Op::FETCH: return fetch();
      case Op::ASSIGN: return assign(off);
      case Op::ADD: return arithmetic(StepOp::kAdd);
      case Op::SUB: return arithmetic(StepOp::kSubtract);
      case Op::MUL: return arithmetic(StepOp::kMultiply);
      default: break;
    }
    if (is_integer_comparison(op)) return comparison(op);
    return Next::kNotCompiled;
  }

  // EQ to LE and EQA to LEA: on two INTEGERs both compare their values.
  static bool is_integer_comparison(Op op) {
    return (op >= Op::EQA && op <= Op::LEA) || (op >= Op::EQ && op <= Op::LE);
  }

  bool push(Slot s) {
    if (!stack_.push(s) || stack_.size() > kMaxStack) return false;
    if (stack_.size() > program_.max_stack) program_.max_stack = uint8_t(stack_.size());
    return true;
  }
  bool emit(StepOp op, uint8_t arg = 0, int32_t value = 0) {
    if (program_.steps == kMaxSteps) return false;
    program_.step[program_.steps++] = Step{op, arg, value};
    return true;
  }
  bool site_for(std::string_view name, uint8_t& index) {
    for (uint8_t k = 0; k < f_.sites; ++k) {
      if (f_.name[k] == name) {
        index = k;
        return true;
      }
    }
    if (f_.sites == kMaxSites) return false;
    f_.name[f_.sites] = std::string(name);
    index = f_.sites++;
    return true;
  }
  uint8_t byte_at(uint16_t o) const { return owner_.raw_[FarPtr{seg_, o}.linear()]; }

  // A Value the code refers to: its bytes are compared on entry, and it may
  // not lie in the arena, whose temporaries would overwrite it.
  bool constant(FarPtr ref) {
    const uint8_t* raw = owner_.raw_;
    const uint32_t lin = ref.linear();
    if (lin < 2 || lin > AddressSpace::kSize - 8) return false;
    const TypeCode t = le16(raw + lin - 2);
    if (t == kInteger) {
      const uint32_t bits = le32(raw + lin);
      if (bits == kNullMarker || overlaps(lin - 2, 6, arena_start_, arena_size_) || !owner_.add_check(f_, lin - 2, 6))
        return false;
      return emit(StepOp::kConstant, 0, int32_t(bits)) && push({Slot::kInteger, {}});
    }
    if (t == kCurrency) {
      if (le32(raw + lin) == kNullMarker || overlaps(lin - 2, 10, arena_start_, arena_size_) ||
          !owner_.add_check(f_, lin - 2, 10))
        return false;
      return emit(StepOp::kCurrencyConstant, 0, int32_t(lin)) && push({Slot::kCurrency, {}});
    }
    if (t == kText) {
      const uint32_t n = le16(raw + lin);
      if (n == 0 || n > kMaxNameBytes || lin + 2 + n > AddressSpace::kSize) return false;
      if (overlaps(lin - 2, 4 + n, arena_start_, arena_size_) || !owner_.add_check(f_, lin - 2, 4 + n)) return false;
      return push({Slot::kName, std::string_view(reinterpret_cast<const char*>(raw + lin + 2), n), lin});
    }
    return false;
  }
  bool shared_condition(FarPtr ref, bool value) {
    const uint32_t lin = ref.linear();
    if (lin < 2 || !owner_.add_check(f_, lin - 2, 4)) return false;
    return emit(StepOp::kConstant, 0, value ? 1 : 0) && push({Slot::kCondition, {}});
  }
  bool two_integers() {
    return stack_.size() >= 2 && stack_[stack_.size() - 1].kind == Slot::kInteger &&
           stack_[stack_.size() - 2].kind == Slot::kInteger;
  }

  // COND, NOT, SAT: the end of a tested sequence over one value.
  Next ending(Ending how) {
    if (shape_ != Shape::kTested || stack_.size() != 1 || stack_[0].kind == Slot::kName ||
        stack_[0].kind == Slot::kCurrency)
      return Next::kNotCompiled;
    f_.ending = how;
    return Next::kCompiled;
  }

  Next fetch() {
    if (stack_.empty() || stack_.back().kind != Slot::kName || !compilable_name(stack_.back().name))
      return Next::kNotCompiled;
    uint8_t site;
    if (!site_for(stack_.back().name, site) || !emit(StepOp::kFetch, site)) return Next::kNotCompiled;
    stack_.back() = {Slot::kInteger, {}};
    return Next::kGoOn;
  }

  // The end of a statement: its target, and the EOS when one follows.
  Next assign(uint16_t& off) {
    const bool value = stack_.size() == 2 && (stack_[1].kind == Slot::kInteger ||
                                              (stack_[1].kind == Slot::kCurrency && program_.currency));
    if (shape_ != Shape::kStatement || !value || stack_[0].kind != Slot::kName) return Next::kNotCompiled;
    // The store is given the name cut to its significant characters.
    const std::string_view name = stack_[0].name.substr(0, std::min(stack_[0].name.size(), kNameSignificant));
    if (!compilable_name(name) || !site_for(name, f_.target)) return Next::kNotCompiled;
    if (off <= 0xFFF0 && Op(byte_at(off)) == Op::EOS) {
      f_.ends_statement = true;
      ++off;
    }
    return Next::kCompiled;
  }

  Next arithmetic(StepOp op) {
    if (!two_integers()) return currency_arithmetic(op);
    stack_.pop_back();
    ++program_.temporaries;
    return go_on_if(emit(op));
  }

  // ADD or SUB of a fetched Variable and a CURRENCY constant (either
  // first), a statement's whole value: the Variable must be a CURRENCY when
  // it runs, and the sum is then the CURRENCY sum of the two.
  static_assert(add_result_type(kCurrency, kCurrency) == kCurrency && sub_result_type(kCurrency, kCurrency) == kCurrency);
  Next currency_arithmetic(StepOp op) {
    if (op == StepOp::kMultiply || shape_ != Shape::kStatement || stack_.size() != 3 || program_.steps != 2)
      return Next::kNotCompiled;
    const Step* st = program_.step.data();
    const bool constant_first = stack_[1].kind == Slot::kCurrency && stack_[2].kind == Slot::kInteger &&
                                st[0].op == StepOp::kCurrencyConstant && st[1].op == StepOp::kFetch;
    const bool constant_second = stack_[1].kind == Slot::kInteger && stack_[2].kind == Slot::kCurrency &&
                                 st[0].op == StepOp::kFetch && st[1].op == StepOp::kCurrencyConstant;
    if (!constant_first && !constant_second) return Next::kNotCompiled;
    program_.step[constant_first ? 1 : 0].op = StepOp::kFetchCurrency;
    program_.currency = true;
    stack_.pop_back();
    stack_.back() = {Slot::kCurrency, {}};
    return go_on_if(emit(StepOp::kCurrencySum, 0, op == StepOp::kSubtract ? 1 : 0));
  }

  // The relations that make the comparison true are its selector's.
  Next comparison(Op op) {
    const uint8_t selector = uint8_t(opcode_info(op_byte(op)).selector);
    if (!two_integers()) return text_comparison(selector);
    stack_.pop_back();
    stack_.back() = {Slot::kCondition, {}};
    return go_on_if(emit(StepOp::kCompare, uint8_t(selector & kRelMask)));
  }

  // A tested sequence that is one fetched Variable and one TEXT constant
  // (either first) compared: the Variable must be a TEXT when it runs, the
  // comparison of two TEXTs then decides. A null constant is left to the
  // interpreter's null rules.
  Next text_comparison(uint8_t selector) {
    if (shape_ != Shape::kTested || stack_.size() != 2 || program_.steps != 1 ||
        program_.step[0].op != StepOp::kFetch || comparison_prep(kText, kText) != kPrepText)
      return Next::kNotCompiled;
    const bool constant_first = stack_[0].kind == Slot::kName && stack_[1].kind == Slot::kInteger;
    const bool constant_second = stack_[0].kind == Slot::kInteger && stack_[1].kind == Slot::kName;
    if (!constant_first && !constant_second) return Next::kNotCompiled;
    const Slot& constant = stack_[constant_first ? 0 : 1];
    if (constant.name.size() >= 4 && le32(reinterpret_cast<const uint8_t*>(constant.name.data())) == kNullMarker)
      return Next::kNotCompiled;
    const Step fetched{StepOp::kFetchText, program_.step[0].arg, 0};
    const Step text{StepOp::kTextConstant, 0, int32_t(constant.linear)};
    program_.step[0] = constant_first ? text : fetched;
    program_.step[1] = constant_first ? fetched : text;
    program_.steps = 2;
    program_.text = true;
    stack_.pop_back();
    stack_.back() = {Slot::kCondition, {}};
    return go_on_if(emit(StepOp::kCompareText, selector));
  }

  bool finish() {
    const Step* st = program_.step.data();
    program_.binary = program_.steps == 3 && st[0].op <= StepOp::kFetch && st[1].op <= StepOp::kFetch &&
                      st[2].op > StepOp::kFetch;
    return true;
  }

  CompiledSequences& owner_;
  Form& f_;
  Program& program_;
  const Shape shape_;
  const uint16_t seg_, entry_offset_;
  uint32_t arena_start_ = 0, arena_size_ = 0;
  SlotStack stack_;
};

bool CompiledSequences::decode(Form& f, Program& program, Shape shape, uint16_t seg, uint16_t& off,
                               uint16_t entry_offset) {
  return Decoder(*this, f, program, shape, seg, entry_offset).run(off);
}

void CompiledSequences::compile(Form& f, Shape shape, FarPtr start, uint16_t entry_offset) {
  f = Form{};
  f.at = start;
  f.entry_offset = entry_offset;
  f.table_version = in_.table().version();
  // Installed since attach(): an entry may no longer do what its opcode says.
  if (f.table_version != attached_version_) return;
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
  if (!f.ends_statement || off > 0xFFF0 || Op(raw_[FarPtr{seg, off}.linear()]) != Op::DATA) return;
  // Decoding adds sites and checks as it goes: a sequence that does not
  // compile must leave none of them behind.
  const Form statement = f;
  const uint16_t length = le16(raw_ + FarPtr{seg, uint16_t(off + 1)}.linear());
  const uint16_t sequence = uint16_t(off + 3);
  uint16_t end = sequence;
  const uint16_t test_at = uint16_t(sequence + length);
  const bool compiles = length < 0x100 && test_at <= 0xFFF0 &&
                        decode(f, f.test, Shape::kTested, seg, end, sequence) && end <= test_at &&
                        Op(raw_[FarPtr{seg, test_at}.linear()]) == Op::TEST;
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
  if (s.op == StepOp::kConstant) {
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
  if (s.op == StepOp::kCompare) {
    const uint8_t relation = l < r ? kRelLess : l > r ? kRelGreater : kRelEqual;
    v = (relation & s.arg) != 0 ? 1 : 0;
    return true;
  }
  // Exact in 64 bits; outside the INTEGER range the interpreter makes the
  // null, or a DOUBLE.
  const int64_t x = s.op == StepOp::kAdd ? int64_t(l) + r : s.op == StepOp::kSubtract ? int64_t(l) - r : int64_t(l) * r;
  v = int32_t(x);
  return in_integer_range(x);
}

inline bool CompiledSequences::text_operand(const Form& f, const Step& s, std::span<const uint8_t>& chars) const {
  // A constant's bytes were compared on entry; a site's payload lies
  // inside memory (resolve_sites), its characters are checked here.
  uint32_t lin = uint32_t(s.value);
  if (s.op == StepOp::kFetchText) {
    lin = f.payload[s.arg];
    if (le16(raw_ + lin - 2) != kText) return false;
  }
  const uint32_t n = le16(raw_ + lin);
  if (n > AddressSpace::kSize - 2 - lin) return false;
  chars = {raw_ + lin + 2, n};
  return !(n >= 4 && le32(raw_ + lin + 2) == kNullMarker);
}

bool CompiledSequences::evaluate_text(const Form& f, const Program& p, int32_t& result) const {
  std::span<const uint8_t> left, right;
  if (!text_operand(f, p.step[0], left) || !text_operand(f, p.step[1], right)) return false;
  // FETCH with the descriptor's text-copy flag makes a copy of the TEXT
  // (fatal error 2 without room), which the comparison releases.
  const ScratchArena& arena = values_.arena();
  const uint32_t fetched = uint32_t((p.step[0].op == StepOp::kFetchText ? left : right).size());
  if (arena.count() + 1 > ScratchArena::kMaxLive || uint32_t(arena.used_bytes()) + 5 + fetched >= arena.size())
    return false;
  const uint8_t selector = p.step[2].arg;
  result = (two_texts_relation(values_.settings(), selector, left, right) & selector & kRelMask) != 0 ? 1 : 0;
  return true;
}

inline bool CompiledSequences::currency_operand(const Form& f, const Step& s, uint64_t& words) const {
  // A constant's bytes were compared on entry; a site's payload lies
  // inside memory (resolve_sites).
  uint32_t lin = uint32_t(s.value);
  if (s.op == StepOp::kFetchCurrency) {
    lin = f.payload[s.arg];
    if (le16(raw_ + lin - 2) != kCurrency) return false;
  }
  if (le32(raw_ + lin) == kNullMarker) return false;
  words = le64(raw_ + lin);
  return true;
}

bool CompiledSequences::evaluate_currency(const Form& f, const Program& p, uint64_t& words) const {
  uint64_t left, right;
  if (!currency_operand(f, p.step[0], left) || !currency_operand(f, p.step[1], right)) return false;
  // The sum is a CURRENCY temporary: its TypeCode word and 8 bytes.
  const ScratchArena& arena = values_.arena();
  if (arena.count() >= ScratchArena::kMaxLive || uint32_t(arena.used_bytes()) + 10 >= arena.size()) return false;
  auto digits = [](uint64_t w) {
    CurrencyDigits d;
    for (size_t k = 0; k < 4; ++k) d.w[k] = int16_t(uint16_t(w >> (16 * k)));
    return d;
  };
  const std::optional<CurrencyDigits> sum = currency_sum_of(digits(left), digits(right), p.step[2].value != 0);
  if (!sum) return false;
  words = 0;
  for (size_t k = 0; k < 4; ++k) words |= uint64_t(uint16_t(sum->w[k])) << (16 * k);
  return true;
}

inline bool CompiledSequences::evaluate(const Form& f, const Program& p, int32_t& result) const {
  if (p.text) return evaluate_text(f, p, result);
  if (!p.binary) return evaluate_steps(f, p, result);
  int32_t l, r;
  return operand(f, p.step[0], l) && operand(f, p.step[1], r) && apply(p.step[2], l, r, result);
}

bool CompiledSequences::evaluate_steps(const Form& f, const Program& p, int32_t& result) const {
  int32_t stack[kMaxStack];
  int sp = 0;
  for (uint8_t k = 0; k < p.steps; ++k) {
    const Step& step = p.step[k];
    if (step.op <= StepOp::kFetch) {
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
    int32_t value = 0;
    uint64_t words = 0;
    const bool currency = f.value.currency;
    if (!sites_ready(f) || !room_for(f.value, 0) ||
        !(currency ? evaluate_currency(f, f.value, words) : evaluate(f, f.value, value)) ||
        le16(raw_ + f.payload[f.target] - 2) != (currency ? kCurrency : kInteger)) {
      return ran;
    }
    // What ASSIGN of a Value of the Variable's own type writes: its 8
    // payload bytes (zeros after an INTEGER's 4).
    const uint32_t target = f.payload[f.target];
    if (currency) {
      put_le64(raw_ + target, words);
    } else {
      put_le32(raw_ + target, uint32_t(value));
      put_le32(raw_ + target + 4, 0);
    }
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
  const uint64_t key = untested_key(code);
  if (uncompiled_[uncompiled_slot(key)] == key) return 0;
  Form* f = form_for(tested_, Shape::kTested, code, code.off);
  if (f == nullptr) {
    if (slot(tested_, code, code.off).shape == Shape::kNone) uncompiled_[uncompiled_slot(key)] = key;
    return 0;
  }
  int32_t value;
  if (control_.depth() + 1 >= CallFrames::kMaxDepths || !room_for(f->test, 0) || !sites_ready(*f) ||
      !evaluate(*f, f->test, value)) {
    return 0;
  }
  ++runs_;
  return condition_code(*f, value);
}

}  // namespace marlin
