#pragma once
// The opcodes of the expression services of values/: arithmetic, joining,
// comparisons, CONTAINS, BETWEEN, the null tests, the row-counter comparisons
// and the built-in functions. Each handler takes its operands from the stack
// (the first operand deepest), calls its service with the selector the opcode
// carries, and pushes the service's result in their place.
#include <array>
#include <cstdint>

#include "base/address_space.h"
#include "core/opcode_table.h"

namespace marlin {

class ValueSpace;
class RowCounter;

class ValueOpcodes;
// A service as the handlers call it: the selector of the opcode and its
// operand references, first operand first.
using ValueService = FarPtr (*)(ValueOpcodes& ops, uint8_t selector, const FarPtr* operands);

// What the handlers share: the values, and the row counter the row engine
// provides (without one the counter reads 0). Must outlive the table it is
// installed into.
class ValueOpcodes {
 public:
  explicit ValueOpcodes(ValueSpace& values) : values_(values) {}
  ValueOpcodes(const ValueOpcodes&) = delete;
  ValueOpcodes& operator=(const ValueOpcodes&) = delete;

  ValueSpace& values() { return values_; }
  const RowCounter* row_counter() const { return row_counter_; }
  void set_row_counter(const RowCounter* counter) { row_counter_ = counter; }

  // One opcode's binding: its operand count, selector and service, and
  // whether it sets the level's type context to "none" first.
  struct Binding {
    ValueOpcodes* owner = nullptr;
    ValueService service = nullptr;
    uint8_t operands = 0;
    uint8_t selector = 0;
    bool clears_type_context = false;
  };
  Binding& binding(uint8_t opcode) { return bindings_[opcode]; }

 private:
  ValueSpace& values_;
  const RowCounter* row_counter_ = nullptr;
  std::array<Binding, 256> bindings_{};
};

// Installs the operator opcodes (71-77, 84, 104, 112-131, 238-240) and the
// built-in function opcodes (1-70). 215-218 (DRIVE, PATH, DISKSP, FILE), IN
// (241, 242) and the list expansions (227-230) belong to other folders.
void install_value_opcodes(OpcodeTable& table, ValueOpcodes& ops);

}  // namespace marlin
