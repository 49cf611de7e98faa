/*
 * Thin wrappers over getenv and isatty; a variable set to an empty string stays distinct from an
 * unset one.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace marlin::platform {

std::optional<std::string> environment_variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace marlin::platform
