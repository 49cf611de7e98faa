#pragma once
// One block's bytes as assembler source lines. Code is decoded instruction by
// instruction; the constants that CONST and CONSTA address are decoded by
// type; whatever cannot be written as an instruction or a constant is written
// as plain bytes, so the lines always assemble to exactly the block's bytes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace marlin::disassembler {

enum class BlockContent { Code, Screen, Menu };

// The lines of a block body (without the .block and .end lines), indented.
// `decimals` is the CURRENCY decimals the amounts are written for.
std::vector<std::string> decode_block(std::span<const uint8_t> bytes, BlockContent content, int decimals);

}  // namespace marlin::disassembler
