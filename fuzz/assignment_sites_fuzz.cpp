// FETCH and ASSIGN remember, by the place of a name in the code, what the
// name found and where an assignment was written in place. From the input
// comes a sequence of steps: assignments and fetches from a few name places,
// names rewritten at their places, the Values assigned changed (types,
// lengths, nulls), other Variables created, declared and removed in between,
// argument levels raised and lowered, argument Variables replaced. One world
// runs each assignment and fetch through the opcode handlers (and replaces
// an argument Variable as a procedure run does); a second, made alike, is
// given the same steps through the store's full assignment and its lookup
// (and the removal and new assignment a replacement stands for). After
// every step both must hold the same bytes in the store, have seen the same
// ErrorCode and fault, and a fetch must have found the same Value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/address_space.h"
#include "base/errors.h"
#include "core/console_port.h"
#include "core/control_flow.h"
#include "core/control_opcodes.h"
#include "core/interpreter.h"
#include "core/run_switches.h"
#include "core/variable_opcodes.h"
#include "core/variables.h"
#include "platform/clock.h"
#include "values/currency.h"
#include "values/settings.h"
#include "values/value.h"

using namespace marlin;

namespace {

constexpr uint8_t kFetch = 102, kAssign = 169, kPushConst = 101, kSmallInt = 213, kPopReturn = 193;

class LastErrorReporter : public ErrorReporter {
 public:
  int16_t reported = 0;
  void report_pending_error(int16_t code) override { reported = code; }
  void write_fatal_message(int) override {}
};

constexpr int kNamePlaces = 4;
constexpr int kValueSlots = 4;
constexpr uint16_t kNamesAt = 0x0100, kNameBytes = 0x20;
constexpr uint16_t kValuesAt = 0x1000, kValueBytes = 0x400;
constexpr uint16_t kCodeAt = 0x4000;
constexpr uint16_t kMaxText = kValueBytes - 4;

// The names the steps use: near ones (one character apart, the same first
// eight), argument names and the names their levels make.
const char* const kNames[] = {"A", "B", "X", "AB", "ABCD", "ABCE", "ABCDEFGH", "ABCDEFGZ", "ABCDEFGHI",
                              "ABCDEFGHJ", "%1", "%2", "%1-1", "%1-2", "%2-1", "TOTAL", "PRICE"};

const char* const kArgumentNames[] = {"%1-1", "%1-2", "%2-1"};
const char* const kFirstNames[kNamePlaces] = {"A", "ABCD", "ABCDEFGH", "%1"};

// Memory, values, the interpreter with the control and variable opcodes,
// and a store; a block for the names, Values and code of the steps.
struct World {
  AddressSpace mem;
  Settings settings;
  platform::ManualClock clock;
  ValueSpace values{mem, settings, clock};
  OpcodeTable table;
  ControlOpcodes control_state{(values.arena().allocate(4000), values)};
  Interpreter in{mem, (install_control_opcodes(table, control_state), table), 1024};
  NullConsolePort console;
  RunSwitches switches;
  LastErrorReporter reporter;
  ControlFlow cf{in, values.arena(), console, switches, reporter};
  VariableStore store{mem, values, cf, clock};
  VariableOpcodes ops{store, values, cf, false};
  uint16_t code_seg = 0;
  uint32_t store_from = 0, store_to = 0;  // the store's memory, which the worlds compare

  World() {
    store_from = FarPtr{values.arena().segment(), 0}.linear() + values.arena().size();
    if (!store.allocate({})) std::abort();
    install_variable_opcodes(table, ops);
    code_seg = *mem.allocate_bytes(0x10000);
    store_to = FarPtr{code_seg, 0}.linear();
  }
  FarPtr at(uint16_t offset) const { return FarPtr{code_seg, offset}; }
  FarPtr name_ref(int place) const { return at(uint16_t(kNamesAt + place * kNameBytes + 2)); }
  FarPtr value_ref(int slot) const { return at(uint16_t(kValuesAt + slot * kValueBytes + 2)); }
  std::string name_at(int place) const {
    const FarPtr n = name_ref(place);
    const auto chars = mem.bytes(n.linear() + 2, mem.read16(n));
    return std::string(chars.begin(), chars.end());
  }
};

void write_name(World& w, int place, std::string_view name) {
  const FarPtr n = w.name_ref(place);
  w.mem.write16(n.linear() - 2, kText);
  w.mem.write16(n, uint16_t(name.size()));
  w.mem.copy_in(n.linear() + 2, {reinterpret_cast<const uint8_t*>(name.data()), name.size()});
}

void write_value(World& w, int slot, TypeCode type, const std::vector<uint8_t>& stored) {
  const FarPtr v = w.value_ref(slot);
  w.mem.write16(v.linear() - 2, type);
  w.mem.copy_in(v.linear(), stored);
}

// The name one character away: another character at one place, or one
// more or one fewer at the end.
std::string near_name(std::string name, int32_t choice) {
  const char c = char('A' + uint32_t(choice >> 8) % 26);
  switch ((choice >> 1) & 3) {
    case 0:
      if (name.size() < 10) name.push_back(c);
      break;
    case 1:
      if (name.size() > 1) name.pop_back();
      break;
    default:
      if (!name.empty()) name[uint32_t(choice >> 16) % name.size()] = c;
      break;
  }
  return name;
}

// A Value's stored bytes: a text's length word and characters, a fixed-size
// payload (a few with the null marker), for the types a Variable takes.
void make_value(FuzzedDataProvider& in, TypeCode& type, std::vector<uint8_t>& stored) {
  const TypeCode types[] = {kInteger, kInteger, kCurrency, kDouble, kDate, kTime, kReal, kText, kText, kText, kNote};
  type = types[in.ConsumeIntegralInRange<size_t>(0, std::size(types) - 1)];
  stored.clear();
  if (val_is_text(type)) {
    const uint16_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 255, 256, kMaxText};
    uint16_t n = lengths[in.ConsumeIntegralInRange<size_t>(0, std::size(lengths) - 1)];
    const uint8_t fill = in.ConsumeIntegral<uint8_t>();
    stored = {uint8_t(n), uint8_t(n >> 8)};
    for (uint16_t k = 0; k < n; ++k) stored.push_back(uint8_t(fill + k % 7));
    if (n >= 4 && in.ConsumeIntegralInRange<int>(0, 5) == 0) {
      stored[2] = stored[3] = stored[4] = 0xFF;  // the null text
      stored[5] = 0x7F;
    }
    return;
  }
  const uint32_t size = fixed_payload_size(type);
  stored.resize(8, 0);
  const uint64_t bits = in.ConsumeIntegralInRange<int>(0, 4) == 0 ? uint64_t(kNullMarker) : in.ConsumeIntegral<uint64_t>();
  for (uint32_t k = 0; k < size; ++k) stored[k] = uint8_t(bits >> (8 * k));
  if (type == kCurrency && bits != kNullMarker) {
    write_currency(stored, currency_digits_in_range(int64_t(bits % 2'000'000'000'000'000) - 1'000'000'000'000'000));
  }
}

// Code that pushes the name at `place` and the Value at `slot` (or the
// Value of the Variable named at `slot_name` when it is fetched), then
// assigns; or that fetches the name and returns what it found.
FarPtr write_assignment(World& w, uint16_t offset, int place, int slot, int fetched_name) {
  FarPtr code = w.at(uint16_t(kCodeAt + offset));
  FarPtr p = code;
  auto byte = [&](uint8_t b) {
    w.mem.write8(p, b);
    p = p.plus(1);
  };
  auto word = [&](uint16_t v) {
    byte(uint8_t(v));
    byte(uint8_t(v >> 8));
  };
  byte(kPushConst);
  word(w.name_ref(place).off);
  byte(kPushConst);
  if (fetched_name >= 0) {
    word(w.name_ref(fetched_name).off);
    byte(kFetch);
  } else {
    word(w.value_ref(slot).off);
  }
  for (uint8_t b : {kAssign, kSmallInt, uint8_t(0), kPopReturn}) byte(b);
  return code;
}
FarPtr write_fetch(World& w, uint16_t offset, int place) {
  FarPtr code = w.at(uint16_t(kCodeAt + offset));
  w.mem.write8(code, kPushConst);
  w.mem.write16(code.plus(1), w.name_ref(place).off);
  w.mem.write8(code.plus(3), kFetch);
  w.mem.write8(code.plus(4), kPopReturn);
  return code;
}

// The code place of a step: one per kind, name place and value, so that a
// step repeated runs from where it ran before.
uint16_t code_place(int kind, int place, int slot) { return uint16_t(((kind * kNamePlaces + place) * 8 + slot) * 16); }

bool is_stored_variable(World& w, std::string_view name) {
  if (name.empty() || name[0] == '#') return false;
  return !is_lookup_code(w.store.find_variable(name));
}

struct Seen {
  std::string error;
  int16_t code = 0;
  uint32_t fetched = 0;
  std::vector<uint8_t> fetched_bytes;
};

std::string error_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const FatalError& f) {
    return "fatal error " + std::to_string(f.number);
  } catch (const AbortEvaluation& a) {
    return "abandoned, pending " + std::to_string(a.pending);
  } catch (const std::exception& x) {
    return x.what();
  }
}

std::vector<uint8_t> value_bytes(World& w, FarPtr v) {
  const TypeCode t = w.values.type_of(v);
  const auto payload = w.values.payload(v);
  std::vector<uint8_t> out{uint8_t(t), uint8_t(t >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

[[noreturn]] void differ(int step, const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "step %d: the handlers and the full path differ in %s %s\n", step, what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto handlers = std::make_unique<World>();
  auto full = std::make_unique<World>();
  World* both[] = {handlers.get(), full.get()};
  for (World* w : both) {
    for (int p = 0; p < kNamePlaces; ++p) write_name(*w, p, kFirstNames[p]);
    for (int s = 0; s < kValueSlots; ++s) write_value(*w, s, kInteger, {uint8_t(s), 0, 0, 0, 0, 0, 0, 0});
  }
  for (int step = 0; in.remaining_bytes() > 0 && step < 200; ++step) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 12);
    const int place = in.ConsumeIntegralInRange<int>(0, kNamePlaces - 1);
    const int slot = in.ConsumeIntegralInRange<int>(0, kValueSlots - 1);
    Seen seen[2];
    if (kind <= 5) {
      // An assignment (kinds 0 to 3: a Value; 4: a fetched Variable's) or a fetch (5).
      const int fetched_name = kind == 4 ? slot % kNamePlaces : -1;
      if (fetched_name >= 0 && !is_stored_variable(*full, full->name_at(fetched_name))) continue;
      const std::string name = full->name_at(place);
      if (!name.empty() && name[0] == '#') continue;
      for (int k = 0; k < 2; ++k) {
        World& w = *both[k];
        w.reporter.reported = 0;
        try {
          if (k == 0) {
            const FarPtr code = kind == 5 ? write_fetch(w, code_place(kind, place, slot), place)
                                          : write_assignment(w, code_place(kind, place, slot), place, slot, fetched_name);
            const FarPtr result = FarPtr::unpack(w.in.interpret(code));
            if (kind == 5) {
              // A temporary's place is the arena's business.
              seen[k].fetched = w.values.arena().contains(result) ? 0 : result.packed();
              seen[k].fetched_bytes = value_bytes(w, result);
            }
          } else if (kind == 5) {
            const FarPtr found = w.store.variable_value(name);
            if (!found.is_null()) {
              seen[k].fetched = found.packed();
              seen[k].fetched_bytes = value_bytes(w, found);
            } else {
              // What FETCH pushes for a name that is not a Variable.
              const std::string shown = "." + name;
              seen[k].fetched_bytes = {uint8_t(kText), 0, uint8_t(shown.size()), uint8_t(shown.size() >> 8)};
              seen[k].fetched_bytes.insert(seen[k].fetched_bytes.end(), shown.begin(), shown.end());
            }
          } else {
            const FarPtr value = fetched_name >= 0 ? w.store.variable_value(w.name_at(fetched_name)) : w.value_ref(slot);
            w.store.set_variable_in_full(0, std::string_view(name).substr(0, 8), value);
          }
        } catch (...) {
          seen[k].error = error_of(std::current_exception());
        }
        seen[k].code = w.cf.pending_error() ? w.cf.pending_error() : w.reporter.reported;
        w.cf.set_pending_error(0);
      }
    } else {
      // A change made alike in both worlds.
      const int which = in.ConsumeIntegralInRange<int>(0, int(std::size(kNames)) - 1);
      TypeCode type = kInteger;
      std::vector<uint8_t> stored;
      if (kind == 7) make_value(in, type, stored);
      const int32_t number = in.ConsumeIntegral<int32_t>();
      for (int k = 0; k < 2; ++k) {
        World& w = *both[k];
        try {
          switch (kind) {
            case 6:
              write_name(w, place, number & 1 ? kNames[which] : near_name(w.name_at(place), number));
              break;
            case 7:
              write_value(w, slot, type, stored);
              break;
            case 8:
              w.store.assign_integer(kNames[which], number);
              break;
            case 9:
              if (number & 1) w.store.remove_variable(kNames[which]);
              else w.store.declare(std::string_view(kNames[which]).substr(0, 8), TypeCode(1 + uint32_t(number >> 1) % 8));
              break;
            case 10:
              if (number & 1) {
                if (w.cf.frames().argument_level() < 3) w.cf.frames().raise_argument_level();
              } else if (w.cf.frames().argument_level() > 0) {
                w.cf.frames().lower_argument_level();
              }
              break;
            case 12: {
              // A procedure run's argument Variable (named for its level)
              // replaced by the Value in the slot: in place where it can be,
              // else removed and made anew.
              const FarPtr v = w.value_ref(slot);
              const TypeCode t = w.values.type_of(v);
              const std::string_view name = kArgumentNames[which % std::size(kArgumentNames)];
              const auto data = val_is_text(t) ? w.mem.bytes(v.linear() + 2, w.mem.read16(v)) : w.values.payload(v);
              if (k == 0) {
                w.store.replace_variable(name, t, data);
              } else {
                w.store.remove_variable(name);
                w.store.set_variable(0, name, t, data);
              }
              break;
            }
            default:
              if ((number & 0xFF) == 0) w.store.clear_variables();
              else w.store.assign_text(kNames[which], std::string(size_t(number & 0x3F), char('a' + (number >> 8 & 7))));
              break;
          }
        } catch (...) {
          seen[k].error = error_of(std::current_exception());
        }
        seen[k].code = w.cf.pending_error();
        w.cf.set_pending_error(0);
      }
    }
    if (seen[0].error != seen[1].error) differ(step, "the fault:", "'" + seen[0].error + "' '" + seen[1].error + "'");
    if (seen[0].code != seen[1].code)
      differ(step, "the ErrorCode:", std::to_string(seen[0].code) + " " + std::to_string(seen[1].code));
    if (seen[0].fetched != seen[1].fetched || seen[0].fetched_bytes != seen[1].fetched_bytes)
      differ(step, "what a fetch found");
    const auto a = handlers->mem.bytes(handlers->store_from, handlers->store_to - handlers->store_from);
    const auto b = full->mem.bytes(full->store_from, full->store_to - full->store_from);
    if (handlers->store_from != full->store_from || std::memcmp(a.data(), b.data(), a.size()) != 0) {
      size_t k = 0;
      while (k < a.size() && a[k] == b[k]) ++k;
      char at[32];
      std::snprintf(at, sizeof at, "at linear %06zX", handlers->store_from + k);
      differ(step, "the store's bytes", at);
    }
    if (const std::string heap = handlers->store.check_heap(); !heap.empty()) differ(step, "the heap:", heap);
    if (!seen[0].error.empty()) break;  // both worlds ended their run alike
  }
  return 0;
}
