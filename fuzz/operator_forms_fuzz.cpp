// The operators and comparisons whose handlers decide their common operand
// types in place (ADD, SUB, MUL, SGET, the comparisons) against their general
// paths. From the input come the settings, the operation and its operands
// (any type word, edge payloads, texts of any length, nulls, Values in the
// arena, elsewhere or against the end of memory); the operation then runs in
// two value spaces made alike, once as the handler runs it and once through
// the general service, and both must end with the same result, the same
// error or fault, the same live temporaries and the same bytes of memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/errors.h"
#include "base/little_endian.h"
#include "platform/clock.h"
#include "values/comparison.h"
#include "values/direct_forms.h"
#include "values/functions.h"
#include "values/operators.h"
#include "values/settings.h"
#include "values/value.h"

using namespace marlin;

namespace {

enum class Operation : uint8_t { kAdd, kSubtract, kMultiply, kPiece, kCompare };
enum class Place : uint8_t { kTemporary, kElsewhere, kEndOfMemory };

struct Operand {
  TypeCode type = kInteger;
  std::vector<uint8_t> payload;  // texts: the characters (the length word is made from them)
  uint16_t claimed_length = 0;   // texts: the length word, when not the size
  bool length_claimed = false;
  Place place = Place::kTemporary;
  uint8_t end_gap = 0;  // kEndOfMemory: see place_operand
};

struct Case {
  Settings settings;
  Operation operation = Operation::kAdd;
  uint8_t selector = 0;
  std::vector<Operand> operands;
  bool made_in_reverse = false;
  int spare_temporaries = -1;  // temporaries left free once the operands are made; -1: no filling
};

uint32_t pick(FuzzedDataProvider& in, std::initializer_list<uint32_t> values) {
  return *(values.begin() + in.ConsumeIntegralInRange<size_t>(0, values.size() - 1));
}

std::vector<uint8_t> le_bytes(uint64_t v, size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t k = 0; k < n; ++k) p[k] = uint8_t(v >> (8 * k));
  return p;
}

std::vector<uint8_t> fixed_payload(FuzzedDataProvider& in, TypeCode type) {
  const size_t size = type == kCurrency || type == kDouble ? 8 : 4;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return le_bytes(kNullMarker | (uint64_t(in.ConsumeIntegral<uint32_t>()) << 32), size);
    case 1:
      return le_bytes(in.ConsumeIntegral<uint64_t>(), size);
    default:
      break;
  }
  if (type == kCurrency) {
    // A scaled amount near a limit or a small one, written as its digit words.
    const int64_t base = int64_t(pick(in, {0, 1, 2, 3})) * 2'500'000'000'000'000;
    int64_t scaled = base + in.ConsumeIntegralInRange<int64_t>(-20'000, 20'000);
    if (base == 0 && in.ConsumeBool()) scaled = 9'999'999'999'999'999 - in.ConsumeIntegralInRange<int64_t>(0, 3);
    if (in.ConsumeBool()) scaled = -scaled;
    if (scaled <= -kCurrencyLimit || scaled >= kCurrencyLimit) scaled %= kCurrencyLimit;
    std::vector<uint8_t> p(8);
    write_currency(p, currency_digits_in_range(scaled));
    return p;
  }
  if (type == kDouble) {
    double v = 0;
    const uint32_t which = pick(in, {0, 1, 2, 3, 4, 5, 6});
    const double choices[] = {0.0, -0.0, 1.0, 999999999.0, 1e308, 5e-324, -2.5};
    v = choices[which] * (in.ConsumeBool() ? 1 : -1) + in.ConsumeIntegralInRange<int>(-2, 2);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return le_bytes(bits, 8);
  }
  const uint32_t edge = pick(in, {0, 1, 2, 0xFFFFFFFF, 999'999'999, uint32_t(-999'999'999), 1'000'000'000,
                                  0x80000000, 0x7FFFFFFE, 31'622, 46'341, 86'399, 86'400, 65'536});
  return le_bytes(edge + uint32_t(in.ConsumeIntegralInRange<int>(-2, 2)), 4);
}

std::vector<uint8_t> text_payload(FuzzedDataProvider& in) {
  std::vector<uint8_t> chars;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:  // the null marker, perhaps with more after it
      chars = {0xFF, 0xFF, 0xFF, 0x7F};
      break;
    case 1: {  // a long text: one character repeated
      chars.assign(in.ConsumeIntegralInRange<size_t>(0, 4200), uint8_t(in.ConsumeIntegral<uint8_t>()));
      break;
    }
    default:
      break;
  }
  const std::string more = in.ConsumeRandomLengthString(40);
  chars.insert(chars.end(), more.begin(), more.end());
  chars.insert(chars.end(), in.ConsumeIntegralInRange<size_t>(0, 3), uint8_t(' '));
  return chars;
}

Operand make_operand(FuzzedDataProvider& in, Operation operation, size_t index) {
  Operand o;
  // Mostly the types the direct forms take, so that their cases are dense.
  const bool text_expected = operation == Operation::kPiece ? index == 0 : in.ConsumeBool();
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    o.type = TypeCode(pick(in, {kNoType, kInteger, kReal, kText, kDate, kTime, kCurrency, kDouble, kNote,
                                kCondition, 9, 0x0101, 0xFFFF}));
  } else if (text_expected && operation != Operation::kAdd && operation != Operation::kSubtract &&
             operation != Operation::kMultiply) {
    o.type = kText;
  } else {
    o.type = TypeCode(pick(in, {kInteger, kInteger, kCurrency, kCurrency, kDouble, kDate, kTime, kReal}));
  }
  o.payload = val_is_text(o.type) ? text_payload(in) : fixed_payload(in, o.type);
  if (val_is_text(o.type) && in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    o.length_claimed = true;  // a length word beyond the characters written
    o.claimed_length = in.ConsumeIntegral<uint16_t>();
  }
  o.place = Place(in.ConsumeIntegralInRange<int>(0, 5) / 2);
  if (o.place == Place::kEndOfMemory) o.end_gap = in.ConsumeIntegralInRange<uint8_t>(0, 12);
  return o;
}

// Makes the right operand of two INTEGERs or two CURRENCY amounts the one
// whose sum, difference or product with the left lies at the limit of the
// type, or one beside it.
void aim_at_the_limit(FuzzedDataProvider& in, Case& c) {
  Operand& left = c.operands[0];
  Operand& right = c.operands[1];
  if (left.type != right.type || (left.type != kInteger && left.type != kCurrency)) return;
  const bool amounts = left.type == kCurrency;
  const int64_t limit = (amounts ? kCurrencyLimit : int64_t(kIntegerMax) + 1) * (in.ConsumeBool() ? 1 : -1);
  const int64_t off = in.ConsumeIntegralInRange<int64_t>(-2, 1);
  const int64_t l = amounts ? currency_scaled(read_currency(left.payload)) : int64_t(int32_t(le32(left.payload.data())));
  int64_t r;
  switch (c.operation) {
    case Operation::kAdd:
      r = limit + off - l;
      break;
    case Operation::kSubtract:
      r = l - limit - off;
      break;
    default:
      if (amounts || l == 0) return;
      r = limit / l + off;
      break;
  }
  if (amounts) {
    if (r <= -kCurrencyLimit || r >= kCurrencyLimit) return;
    write_currency(right.payload, currency_digits_in_range(r));
  } else {
    if (r < INT32_MIN || r > INT32_MAX) return;
    put_le32(right.payload.data(), uint32_t(int32_t(r)));
  }
}

// Makes the right operand of two texts the left one's characters, as they
// are or nearly: in the other case, with other trailing blanks, with a
// wildcard in one place, or with one character one higher.
void echo_the_left_text(FuzzedDataProvider& in, Case& c) {
  const Operand& left = c.operands[0];
  Operand& right = c.operands[1];
  if (!val_is_text(left.type) || !val_is_text(right.type)) return;
  std::vector<uint8_t> chars = left.payload;
  const size_t at = chars.empty() ? 0 : in.ConsumeIntegralInRange<size_t>(0, chars.size() - 1);
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 1:
      for (uint8_t& ch : chars)
        if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') ch ^= 0x20;
      break;
    case 2:
      while (!chars.empty() && chars.back() == ' ') chars.pop_back();
      chars.insert(chars.end(), in.ConsumeIntegralInRange<size_t>(0, 2), uint8_t(' '));
      break;
    case 3:
      if (!chars.empty()) chars[at] = in.ConsumeBool() ? c.settings.multi_wildcard : c.settings.single_wildcard;
      break;
    case 4:
      if (!chars.empty()) ++chars[at];
      break;
    default:
      break;
  }
  right.payload = chars;
  right.length_claimed = false;
}

Case make_case(FuzzedDataProvider& in) {
  Case c;
  Settings& s = c.settings;
  s.case_sensitive = in.ConsumeBool();
  s.int_overflow_to_double = in.ConsumeBool();
  s.set_compare_tolerance(float(pick(in, {0, 0, 1, 100})) / 4);
  s.currency_decimals = int16_t(pick(in, {2, 2, 0, 4}));
  s.zero_on_domain_error = in.ConsumeBool();
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    s.multi_wildcard = in.ConsumeIntegral<uint8_t>();
    s.single_wildcard = in.ConsumeIntegral<uint8_t>();
  }
  c.operation = Operation(in.ConsumeIntegralInRange<int>(0, 4));
  c.selector = in.ConsumeIntegralInRange<uint8_t>(0, 15);
  const size_t count = c.operation == Operation::kPiece ? 3 : 2;
  for (size_t k = 0; k < count; ++k) c.operands.push_back(make_operand(in, c.operation, k));
  if (c.operation != Operation::kPiece && in.ConsumeIntegralInRange<int>(0, 3) == 0) aim_at_the_limit(in, c);
  if (c.operation == Operation::kCompare && in.ConsumeBool()) echo_the_left_text(in, c);
  c.made_in_reverse = in.ConsumeBool();
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) c.spare_temporaries = in.ConsumeIntegralInRange<int>(0, 2);
  return c;
}

// One value space over its own memory; the two of a run are made alike.
struct Space {
  AddressSpace mem;
  Settings settings;
  platform::ManualClock clock;
  ValueSpace values{mem, settings, clock};
  Space() { values.arena().allocate(8192); }
};

constexpr uint32_t kElsewhere = 0x90000;  // a block outside the arena, as a Variable's Value
constexpr uint32_t kElsewhereSize = 0x4000;
constexpr uint32_t kEndRegion = 0x4000;  // the last bytes of memory that operands may use

struct Outcome {
  std::string error;  // the fault, fatal error or abandoned evaluation, if any
  FarPtr result;
  std::vector<uint8_t> result_bytes;  // TypeCode word and payload, when the result is readable
  ArenaState state;
  std::vector<FarPtr> live;
};

// Makes the operand where the case puts it. Against the end of memory the
// first Value made there ends end_gap / 2 bytes (at most 6) beyond the last
// byte of memory, those bytes not written; a later one ends end_gap bytes
// below the one made before it. Without room there, or elsewhere, the
// operand is a temporary.
FarPtr place_operand(Space& sp, const Operand& o, uint32_t& elsewhere, uint32_t& end) {
  std::vector<uint8_t> stored;
  if (val_is_text(o.type)) {
    const uint16_t length = o.length_claimed ? o.claimed_length : uint16_t(o.payload.size());
    stored = {uint8_t(length), uint8_t(length >> 8)};
  }
  stored.insert(stored.end(), o.payload.begin(), o.payload.end());
  const uint32_t size = uint32_t(2 + stored.size());
  uint32_t at;
  if (o.place == Place::kElsewhere && elsewhere + size + 2 <= kElsewhere + kElsewhereSize) {
    at = elsewhere;
    elsewhere += size + 2;
  } else if (o.place == Place::kEndOfMemory && end - size - 16 >= AddressSpace::kSize - kEndRegion) {
    const int beyond = end == AddressSpace::kSize ? std::min<int>(o.end_gap / 2, int(size) - 3) : 0;
    at = end - size + uint32_t(beyond) - (end == AddressSpace::kSize ? 0 : o.end_gap);
    end = at - 2;
  } else {
    return sp.values.new_value(o.type, o.payload);
  }
  const uint32_t room = std::min<uint32_t>(size, AddressSpace::kSize - at);
  sp.mem.write16(at, o.type);
  sp.mem.copy_in(at + 2, std::span<const uint8_t>(stored).first(room - 2));
  // A segment and offset whose linear address is the payload's.
  const uint32_t payload = at + 2;
  const uint16_t seg = uint16_t(std::min<uint32_t>(payload >> 4, 0xFFFF));
  return FarPtr{seg, uint16_t(payload - uint32_t(seg) * 16)};
}

Outcome run(Space& sp, const Case& c, bool general) {
  sp.settings = c.settings;
  ValueSpace& vs = sp.values;
  ScratchArena& arena = vs.arena();
  arena.restore(ArenaState{});
  sp.mem.fill(FarPtr{arena.segment(), 0}.linear(), arena.size(), 0xA5);
  sp.mem.fill(kElsewhere, kElsewhereSize, 0);
  sp.mem.fill(AddressSpace::kSize - kEndRegion, kEndRegion, 0);

  if (c.spare_temporaries >= 0) {
    int temporaries = 0;
    for (const Operand& o : c.operands) temporaries += o.place == Place::kTemporary;
    while (arena.count() + temporaries + c.spare_temporaries < ScratchArena::kMaxLive) vs.new_integer(0);
  }
  Outcome out;
  std::vector<FarPtr> refs(c.operands.size());
  uint32_t elsewhere = kElsewhere, end = AddressSpace::kSize;
  try {
    for (size_t k = 0; k < refs.size(); ++k) {
      const size_t i = c.made_in_reverse ? refs.size() - 1 - k : k;
      refs[i] = place_operand(sp, c.operands[i], elsewhere, end);
    }
  } catch (const std::exception&) {
    out.error = "operands not made";  // the arena full: neither path runs
    return out;
  }

  try {
    FarPtr r;
    switch (c.operation) {
      case Operation::kAdd:
      case Operation::kSubtract: {
        const bool subtract = c.operation == Operation::kSubtract;
        if (general || !(subtract ? direct_sum<true>(vs, refs[0], refs[1], r) : direct_sum<false>(vs, refs[0], refs[1], r)))
          r = op_sum_general(vs, refs[0], refs[1], subtract);
        break;
      }
      case Operation::kMultiply:
        if (general || !direct_product(vs, refs[0], refs[1], r))
          r = op_multiplicative_general(vs, MulOp::kMultiply, refs[0], refs[1]);
        break;
      case Operation::kPiece:
        if (general || !direct_sget(vs, refs[0], refs[1], refs[2], r))
          r = fn_sget_general(vs, refs[0], refs[1], refs[2]);
        break;
      case Operation::kCompare:
        r = general ? op_compare_general(vs, c.selector, refs[0], refs[1]) : op_compare(vs, c.selector, refs[0], refs[1]);
        break;
    }
    out.result = r;
    const uint32_t lin = r.linear();
    if (lin >= 2 && lin < AddressSpace::kSize) {
      const TypeCode t = vs.type_of(r);
      out.result_bytes = {uint8_t(t), uint8_t(t >> 8)};
      const std::span<const uint8_t> payload = vs.payload(r);
      out.result_bytes.insert(out.result_bytes.end(), payload.begin(), payload.end());
    }
  } catch (const FatalError& e) {
    out.error = "fatal error " + std::to_string(e.number);
  } catch (const AbortEvaluation& a) {
    out.error = "abandoned, code " + std::to_string(a.code) + " pending " + std::to_string(a.pending);
  } catch (const RunFailure& f) {
    out.error = std::string("fault: ") + f.what();
  }
  out.state = arena.state();
  for (int i = 0; i < arena.count(); ++i) out.live.push_back(arena.recent(i));
  return out;
}

[[noreturn]] void differ(const Case& c, const char* what) {
  std::fprintf(stderr, "the handler's path and the general one differ in %s: operation %d selector %d\n", what,
               int(c.operation), int(c.selector));
  for (const Operand& o : c.operands) {
    std::fprintf(stderr, "  type %u place %d gap %d length %zu:", unsigned(o.type), int(o.place), int(o.end_gap),
                 o.payload.size());
    for (size_t k = 0; k < std::min<size_t>(o.payload.size(), 16); ++k) std::fprintf(stderr, " %02X", o.payload[k]);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Space* handler = new Space;
  static Space* general = new Space;
  FuzzedDataProvider in(data, size);
  const Case c = make_case(in);
  const Outcome want = run(*general, c, true);
  const Outcome got = run(*handler, c, false);
  if (got.error != want.error) {
    std::fprintf(stderr, "handler: '%s', general: '%s'\n", got.error.c_str(), want.error.c_str());
    differ(c, "the error");
  }
  if (!(got.result == want.result) || got.result_bytes != want.result_bytes) differ(c, "the result");
  if (!(got.state == want.state) || got.live != want.live) differ(c, "the live temporaries");
  const auto a = handler->mem.bytes(0, AddressSpace::kSize);
  const auto b = general->mem.bytes(0, AddressSpace::kSize);
  if (std::memcmp(a.data(), b.data(), a.size()) != 0) {
    size_t k = 0;
    while (a[k] == b[k]) ++k;
    std::fprintf(stderr, "first differing byte at linear %06zX\n", k);
    differ(c, "memory");
  }
  return 0;
}
