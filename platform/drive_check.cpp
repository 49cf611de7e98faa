#include "platform/drive_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.h"

namespace marlin::platform {

namespace {

// Why the directory cannot be a drive, or nothing when it can: it must be a
// directory that can be listed and entered.
std::optional<std::string> directory_problem(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return std::string("cannot be read (") + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (::access(dir.c_str(), R_OK | X_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unusable_drive_mapping(const DriveMap& drives) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("MARLIN_DRIVE_") + letter;
    auto value = environment_variable(variable.c_str());
    const std::string* dir = drives.host_root(letter);
    if (!value || value->empty() || !dir) continue;  // not mapped by the environment
    if (auto problem = directory_problem(*dir))
      return variable + " maps " + letter + ": to " + *dir + ", which " + *problem;
  }
  return std::nullopt;
}

}  // namespace marlin::platform
