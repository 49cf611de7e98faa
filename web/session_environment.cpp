#include "web/session_environment.h"

#include <algorithm>
#include <string_view>

namespace marlin::web {

namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> session_environment(const std::vector<std::string>& own, const std::string& served_directory) {
  // TERM names marlin-web's terminal, not the page's; the confinement is
  // set here whatever the environment says.
  constexpr std::string_view kDropped[] = {"MARLIN_HEADLESS", "MARLIN_KEYS", "MARLIN_SCREEN", "MARLIN_CONFINE",
                                           "TERM", "COLUMNS", "LINES"};
  std::vector<std::string> env;
  bool drive_c = false;
  for (const std::string& e : own) {
    std::string_view name = name_of(e);
    if (std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped)) continue;
    if (name == "MARLIN_DRIVE_C") drive_c = true;
    env.push_back(e);
  }
  env.push_back("TERM=xterm-256color");
  env.push_back("MARLIN_CONFINE=1");
  if (!drive_c) env.push_back("MARLIN_DRIVE_C=" + served_directory);
  return env;
}

}  // namespace marlin::web
