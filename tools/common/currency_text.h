#pragma once
// CURRENCY amounts as decimal text, exactly: an amount written with a decimal
// point becomes the scaled integer N = amount * 10^D with no rounding through
// binary floating point, and back. D is the currency-decimals setting the
// digits are meant for (the digits themselves do not record it).
#include <cstdint>
#include <optional>
#include <string>

namespace marlin::tools {

// N for an amount such as "-123045.67" at D decimals; nothing when the text is
// not a plain decimal number, has more fraction digits than D, or |N| >= 10^16.
std::optional<int64_t> currency_amount_to_scaled(const std::string& amount, int decimals);

// The amount N / 10^D with exactly D fraction digits ("123045.67", "-0.05",
// "17" for D = 0).
std::string currency_scaled_to_amount(int64_t scaled, int decimals);

}  // namespace marlin::tools
