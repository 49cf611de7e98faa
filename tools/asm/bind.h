#pragma once
// --bind: a copy of the runtime executable with the descriptor and the blocks
// appended, so that the program runs without companion .APD and .OVL files.
#include <string>
#include <vector>

#include "tools/common/image.h"

namespace marlin::assembler {

// The runtime beside the running marlin-asm.
std::string default_runtime_path(const char* argv0);

// Writes `output` (made executable), never over the runtime or one of the
// `sources`; returns an empty string or the reason it failed.
std::string write_bound_executable(const tools::Image& image, const std::string& runtime,
                                   const std::string& output, const std::vector<std::string>& sources);

}  // namespace marlin::assembler
