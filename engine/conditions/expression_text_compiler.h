#pragma once
// The compiler behind FETCHX's text evaluation: an expression text to an
// expression block placed where the interpreter can run it.
//
// Each evaluation depth has an area of its own, so that a text evaluated
// inside another one's evaluation never overwrites the code still running.
#include <array>
#include <cstdint>

#include "core/variable_opcodes.h"

namespace marlin {

class AddressSpace;
class ControlFlow;
class ValueSpace;

class ExpressionTextCompiler final : public ExpressionCompiler {
 public:
  ExpressionTextCompiler(ValueSpace& values, ControlFlow& control);
  ~ExpressionTextCompiler() override;
  ExpressionTextCompiler(const ExpressionTextCompiler&) = delete;
  ExpressionTextCompiler& operator=(const ExpressionTextCompiler&) = delete;

  std::optional<CodeAddress> compile_expression(std::span<const uint8_t> text, uint16_t output_limit) override;

 private:
  static constexpr uint32_t kAreaBytes = VariableOpcodes::kCompiledCodeLimit + 16;
  ValueSpace& values_;
  ControlFlow& control_;
  std::array<uint16_t, 25> areas_{};  // segment per depth, 0 until needed
};

}  // namespace marlin
