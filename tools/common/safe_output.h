#pragma once
// How every tool writes a file it makes: never over one of its own inputs
// or its own program (compared by device and inode, so another name, a hard
// link or a symbolic link to the same file is caught), and always through a
// new file renamed into place, so that a failure leaves the old file as it
// was and a symbolic link at the output's name to any other file is
// replaced, never written through.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace marlin::tools {

// "" when `output` may be written; otherwise why not (it is one of the
// `inputs`, or the running tool). Inputs that do not exist are skipped.
std::string refuse_own_input(const std::string& output, const std::vector<std::string>& inputs);

// Checks as above, then replaces `output` with `bytes`; "" or the reason.
std::string write_output(const std::string& output, std::span<const uint8_t> bytes,
                         const std::vector<std::string>& inputs, bool executable = false);

}  // namespace marlin::tools
