#include "tools/common/safe_output.h"

#include "platform/replacement_file.h"

namespace marlin::tools {

std::string refuse_own_input(const std::string& output, const std::vector<std::string>& inputs) {
  // The output's own directory entry: a link at that name is replaced by the
  // rename, so only the file the name itself is counts.
  auto out = platform::entry_identity(output);
  if (!out) return "";
  for (const std::string& input : inputs)
    if (platform::file_identity(input) == out) return output + " is the input " + input + ": refused";
  if (platform::own_executable_identity() == out) return output + " is this program itself: refused";
  return "";
}

std::string write_output(const std::string& output, std::span<const uint8_t> bytes,
                         const std::vector<std::string>& inputs, bool executable) {
  std::string why = refuse_own_input(output, inputs);
  if (!why.empty()) return why;
  return platform::replace_file(output, bytes, executable);
}

}  // namespace marlin::tools
