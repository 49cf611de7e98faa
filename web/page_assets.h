#pragma once
// The page and its scripts and styles, built into the program (the terminal
// component comes from the npm registry, pinned in package-lock.json).
#include <string_view>

namespace marlin::web {

struct PageAsset {
  std::string_view path;  // as requested: "/", "/xterm.js", ...
  std::string_view content_type;
  std::string_view body;
};

// The asset served at `path`, or nullptr.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace marlin::web
