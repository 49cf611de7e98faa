// Any bytes as condition text, in both modes: the compiler either gives
// nothing or a block whose length word, entry jump and COUNT offset hold,
// whose instructions decode to its end, and whose constants lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/little_endian.h"
#include "core/opcode_info.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_compiler.h"

namespace {

using namespace marlin;

void check_constants(const std::vector<uint8_t>& b, uint32_t from, uint32_t to) {
  // Walk the instructions of [from, to): every 101 points at a constant
  // inside the block, behind the code.
  uint32_t p = from;
  while (p < to) {
    auto n = operand_length(&b[p], uint32_t(b.size() - p));
    if (!n) std::abort();
    if (b[p] == condop::kSegmentConstant) {
      uint16_t at = le16(&b[p + 1]);
      if (at < 4 || at >= b.size()) std::abort();
      uint16_t type = le16(&b[at - 2]);
      if (type < 1 || type > 8) std::abort();
    }
    // Inline groups are decoded as their own instructions.
    p += b[p] == condop::kInlineData ? 3 : 1 + *n;
  }
  if (p != to) std::abort();
}

void check(std::span<const uint8_t> text) {
  Settings settings;
  FormContext forms{settings, 1988, nullptr};
  if (auto c = compile_condition(text, forms, CompileMode::kCondition)) {
    const std::vector<uint8_t>& b = c->block;
    if (b.size() < 9 || le16(b.data()) != b.size() - 2 || b.size() - 2 > cond::kCompileArea) std::abort();
    uint8_t jump = b[cond::kEntryJump];
    if (jump != condop::kJumpBoth && jump != condop::kJumpRowOnly && jump != condop::kJumpCountOnly) std::abort();
    uint32_t count_part = cond::kEntryJump + uint32_t(le16(&b[cond::kCountOffsetField]));
    if (count_part >= b.size()) std::abort();
    check_constants(b, cond::kRowPart, count_part);
    if (c->in_lists.size() > 255) std::abort();
    auto block = condition_block_bytes(*c);
    if (le16(block.data()) & cond::kHeldInVariable) std::abort();
  }
  if (auto e = compile_condition(text, forms, CompileMode::kExpressions)) {
    const std::vector<uint8_t>& b = e->block;
    if (b.size() < 3 || le16(b.data()) != b.size() - 2) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check({data, size});
  return 0;
}
