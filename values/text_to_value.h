#pragma once
// Turning typed text into a Value. Auto-detection tries INTEGER, DOUBLE,
// CURRENCY, DATE and TIME in turn; with a context type the candidates of that
// type are tried instead. Only a clean parse (status >= 1) counts; when none
// succeeds the text itself is the result, as a TEXT.
#include <cstdint>
#include <span>

#include "base/address_space.h"

namespace marlin {

class ValueSpace;

// A text that passes the null-text test gives the null TEXT.
FarPtr text_to_value(ValueSpace& vs, std::span<const uint8_t> chars);
// By the type context of the current level. Outside 1..8: auto-detection. A
// null text gives the null of the context type; TEXT and NOTE contexts give
// the text itself.
FarPtr text_to_value_in_context(ValueSpace& vs, std::span<const uint8_t> chars, unsigned context_type);

}  // namespace marlin
