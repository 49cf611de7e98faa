#pragma once
// The argument Variables "%k-L" that a procedure run replaces (k 1 to 9, L
// its argument level), as remove_variable and set_variable of that name
// leave them.
//
// A fixed-size Variable that replace_variable can write in place is
// remembered by k with the store's generation: while that stands, the same
// name finds the same entry, still at the end of its chain, of the same
// type, so replacing it by a Value of that type is writing its 8 payload
// bytes, which is what replace_variable then does. Anything else goes
// through replace_variable, and the Variable it leaves is remembered anew.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/address_space.h"
#include "core/variables.h"
#include "values/type_code.h"

namespace marlin {

class ArgumentVariables {
 public:
  static constexpr unsigned kArguments = 9;

  ArgumentVariables(VariableStore& store, AddressSpace& mem)
      : store_(store), memory_(mem.bytes(0u, AddressSpace::kSize).data()) {}
  ArgumentVariables(const ArgumentVariables&) = delete;
  ArgumentVariables& operator=(const ArgumentVariables&) = delete;

  // Replaces "%k-L" (1 <= k <= 9) by the Value: `data` is the payload of a
  // fixed-size type (4 or 8 bytes), or the characters of a TEXT or NOTE.
  void replace(unsigned k, unsigned level, TypeCode type, std::span<const uint8_t> data) {
    if (data.size() == 4 || data.size() == 8) {
      std::array<uint8_t, 8> payload{};
      std::memcpy(payload.data(), data.data(), 4);
      if (data.size() == 8) std::memcpy(payload.data() + 4, data.data() + 4, 4);
      if (replace_in_place((k - 1) % kArguments, level, type, payload)) return;
    }
    replace_in_full(k, level, type, data);
  }
  // The replacement of "%k-L", k = index + 1, by a fixed-size Value when the
  // Variable is remembered: `payload` holds its bytes, zero past the type's
  // size. False, writing nothing, when it is not (then `replace` it).
  bool replace_in_place(size_t index, unsigned level, TypeCode type, const std::array<uint8_t, 8>& payload) {
    if (index >= kArguments) return false;
    const Remembered& r = remembered_[index];
    if (r.payload == 0 || r.generation != store_.generation() || r.level != level || r.type != type) return false;
    std::memcpy(memory_ + r.payload, payload.data(), 8);
    return true;
  }

 private:
  void replace_in_full(unsigned k, unsigned level, TypeCode type, std::span<const uint8_t> data);

  struct Remembered {
    uint64_t generation = 0;
    unsigned level = 0;
    TypeCode type = 0;
    uint32_t payload = 0;  // linear; 0: nothing remembered
  };
  std::array<Remembered, kArguments> remembered_{};
  VariableStore& store_;
  // The address space's bytes, which never move; a remembered payload lies
  // inside them with its 8 bytes.
  uint8_t* const memory_;
};

}  // namespace marlin
