#pragma once
// The environment a session's program starts with: marlin-web's own, less
// what would take the program off its terminal (headless, scripted keys, a
// screen capture file), with the page's terminal type, and confined to its
// drives: C: is the served directory unless the environment maps it.
#include <string>
#include <vector>

namespace marlin::web {

std::vector<std::string> session_environment(const std::vector<std::string>& own, const std::string& served_directory);

}  // namespace marlin::web
