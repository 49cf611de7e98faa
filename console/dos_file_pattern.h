#pragma once
// A DOS file pattern taken apart: drive, directory, name and
// extension, as the erase command reads what the application gives it.
//
// "C:\" and the name of an existing directory stand for every file in it
// (name and extension "*"); a name without a directory is in the drive's
// current directory. The directory comes out absolute and normalised ("."
// and ".." applied), so the path of a match is the file's full DOS path.
#include <optional>
#include <string>
#include <string_view>

namespace marlin {

namespace platform {
class DosPaths;
}

inline constexpr size_t kFileSpecDirectoryLimit = 70;
inline constexpr size_t kFileSpecNameLimit = 8;
inline constexpr size_t kFileSpecExtensionLimit = 3;

struct FileSpec {
  char drive = 0;         // upper case
  std::string directory;  // "\\" for the root, else "\\A\\B"
  std::string name;       // up to 8 characters, may hold "?" and "*"
  std::string extension;  // up to 3 characters, may be empty

  bool is_everything() const { return name == "*" && extension == "*"; }
  // The find-first pattern: drive, ":", directory, "\" (not after the root),
  // name, and "." with the extension when there is one.
  std::string pattern() const;
  // The full DOS path of a file `name` found in the directory.
  std::string path_of(std::string_view name) const;
};

// Nothing when the drive does not exist, the directory cannot be made
// absolute (".." above the root) or is longer than its 70 characters.
std::optional<FileSpec> parse_file_spec(std::string_view text, const platform::DosPaths& paths);

}  // namespace marlin
