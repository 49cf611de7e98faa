#pragma once
// Typed constants (a TypeCode word, then the payload) written in the
// assembler's notation, so that assembling the text gives the same bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace marlin::disassembler {

// Bytes of the constant that starts at data[0] (TypeCode word included); nothing
// when the word is not a data type or the payload does not fit in `data`.
std::optional<uint32_t> constant_size(std::span<const uint8_t> data);

// The directive and operand, e.g. ".date 1988-02-29" or ".currency null".
// CURRENCY amounts are written for `decimals` decimals.
std::string format_constant(std::span<const uint8_t> data, int decimals);

// A text in double quotes with the escapes the assembler reads.
std::string quoted(std::span<const uint8_t> bytes);

}  // namespace marlin::disassembler
