#pragma once
// The names of the built-in functions and the opcode each compiles to. The
// table is sorted alphabetically; the letter index gives, for each letter A..Z,
// the position of the first name that begins with it (a letter with no names
// holds the position of the next name), so a lookup scans only one letter's run.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace marlin {

struct FunctionName {
  std::string_view name;
  uint8_t opcode;
};

inline constexpr int kFunctionCount = 74;

const std::array<FunctionName, kFunctionCount>& function_name_table();
const std::array<uint16_t, 26>& function_letter_index();

// The opcode of a function name; letters a-z count as their capitals. Nothing
// when the name is not a built-in function.
std::optional<uint8_t> find_function(std::string_view name);

// The name of the function an opcode runs, empty when none does.
std::string_view function_name_of(uint8_t opcode);

}  // namespace marlin
