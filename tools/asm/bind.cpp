#include "tools/asm/bind.h"

#include <filesystem>
#include <system_error>

namespace marlin::assembler {

std::string default_runtime_path(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return (self.parent_path() / "marlin").string();
}

std::string write_bound_executable(const tools::Image&, const std::string&, const std::string&) {
  return "--bind is not available yet: the bound-image trailer has not landed";
}

}  // namespace marlin::assembler
