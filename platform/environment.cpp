#include "platform/environment.h"

#include <cstdlib>

namespace marlin::platform {

std::optional<std::string> environment_variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace marlin::platform
