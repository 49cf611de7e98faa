#pragma once
// The run-time condition compiler: condition text to a condition code block
// (see condition_code.h for the layout), and expression text to an
// expression block.
//
// A text that does not compile, whatever it holds, gives nothing: no partial
// code, no message. The caller decides what to do with the text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "values/form_context.h"

namespace marlin {

// One IN list as the condition block defines it.
struct InListSource {
  bool sub_selection = false;
  std::vector<std::string> values;  // a value list's texts, as written
  std::string column, table;        // a sub-selection's column and table
  std::vector<uint8_t> nested;      // its WHERE as a code block; empty without one
};

struct CompiledCondition {
  // The code block with its length word in front.
  std::vector<uint8_t> block;
  std::vector<InListSource> in_lists;
  bool has_limit = false;
  std::string limit_text;  // a number, or a dot or ampersand and a variable's name
  bool count_last = false;
};

enum class CompileMode : uint8_t {
  kExpressions = 0,  // an expression whose value the code returns (POPRET)
  kCondition = 1,    // a condition list: the two-part code block
};

std::optional<CompiledCondition> compile_condition(std::span<const uint8_t> text, const FormContext& forms,
                                                  CompileMode mode);

// The whole condition block: header word (data length and flag bits), then
// the data. Nothing when the text does not compile or the block would not fit
// the header's 12-bit length.
std::optional<std::vector<uint8_t>> compile_condition_block(std::span<const uint8_t> text, const FormContext& forms);
std::vector<uint8_t> condition_block_bytes(const CompiledCondition& c, bool no_replay = false);

}  // namespace marlin
