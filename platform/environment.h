#pragma once
// The host environment variables the run-time reads (MARLIN_*, COMSPEC).
#include <optional>
#include <string>

namespace marlin::platform {

// The value of a variable, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Whether standard output is a terminal (else the run is headless).
bool standard_output_is_terminal();
bool standard_input_is_terminal();

}  // namespace marlin::platform
