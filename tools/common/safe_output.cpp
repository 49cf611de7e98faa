/*
 * Checks the output's file identity against the inputs and the running executable, and replaces
 * the file only when none matches; a refusal comes back as text.
 */
#include "tools/common/safe_output.h"

#include "platform/replacement_file.h"

namespace marlin::tools {

std::string refuse_own_input(const std::string& output, const std::vector<std::string>& inputs) {
  // The file the name leads to: through a link, an input is still the input.
  auto out = platform::file_identity(output);
  // An output without an identity must leave here: an input that also lacks one would compare
  // equal to it below and be refused.
  if (!out) return "";
  const bool link = platform::entry_identity(output) != out;
  const std::string what = output + (link ? " is a link to " : " is ");
  for (const std::string& input : inputs)
    if (platform::file_identity(input) == out) return what + "the input " + input + ": refused";
  if (platform::own_executable_identity() == out) return what + "this program itself: refused";
  return "";
}

std::string write_output(const std::string& output, std::span<const uint8_t> bytes,
                         const std::vector<std::string>& inputs, bool executable) {
  std::string why = refuse_own_input(output, inputs);
  if (!why.empty()) return why;
  return platform::replace_file(output, bytes, executable);
}

}  // namespace marlin::tools
