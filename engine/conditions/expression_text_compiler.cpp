/*
 * Compiles an expression text and copies its block into a segment kept for the current evaluation
 * depth, returning the address where the code is entered.
 */
#include "engine/conditions/expression_text_compiler.h"

#include "core/control_flow.h"
#include "engine/conditions/condition_code.h"
#include "engine/conditions/condition_compiler.h"
#include "values/value.h"

namespace marlin {

ExpressionTextCompiler::ExpressionTextCompiler(ValueSpace& values, ControlFlow& control)
    : values_(values), control_(control) {}

ExpressionTextCompiler::~ExpressionTextCompiler() {
  for (uint16_t seg : areas_)
    if (seg) values_.mem().free(seg);
}

std::optional<CodeAddress> ExpressionTextCompiler::compile_expression(std::span<const uint8_t> text,
                                                                      uint16_t output_limit) {
  auto c = compile_condition(text, values_.forms(), CompileMode::kExpressions);
  // The output limit leaves out two bytes of the block: with a limit of 100, 102 bytes can pass
  // and 103 cannot.
  if (!c || c->block.size() - 2 > output_limit || c->block.size() > kAreaBytes) return std::nullopt;
  size_t depth = size_t(control_.depth());
  if (depth >= areas_.size()) return std::nullopt;
  // Allocated once per depth and then reused, so a returned address holds its code only until the
  // next compilation at that depth.
  if (!areas_[depth]) {
    auto seg = values_.mem().allocate_bytes(kAreaBytes);
    if (!seg) throw FatalError(58);
    areas_[depth] = *seg;
  }
  FarPtr area{areas_[depth], 0};
  values_.mem().copy_in(area.linear(), c->block);
  return area.plus(cond::kExpressionEntry);
}

}  // namespace marlin
