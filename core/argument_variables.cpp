/*
 * Replaces an argument Variable by name through the store, then remembers its payload address so
 * that later replacements can skip the name.
 */
#include "core/argument_variables.h"

#include <string_view>

namespace marlin {

// The slot is cleared first, so a zero payload leaves nothing remembered.
void ArgumentVariables::replace_in_full(unsigned k, unsigned level, TypeCode type, std::span<const uint8_t> data) {
  char name[24];
  const std::string_view written(name, argument_name_into(name, k, level));
  store_.replace_variable(written, type, data);
  Remembered& r = remembered_[(k - 1) % kArguments];
  r = Remembered{};
  if (const uint32_t payload = store_.payload_replaced_in_place(written, type); payload != 0) {
    r = {store_.generation(), level, type, payload};
  }
}

}  // namespace marlin
