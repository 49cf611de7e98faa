#include "console/dos_file_pattern.h"

#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "values/character_case.h"

namespace marlin {

namespace {

bool has_wildcards(std::string_view s) { return s.find_first_of("?*") != std::string_view::npos; }

// Whether drive:r names an existing directory: an entry is found with the
// directory attribute, none without it, and there is no wildcard to match.
bool names_directory(char drive, std::string_view r, const platform::DosPaths& paths) {
  if (r.empty() || has_wildcards(r)) return false;
  if (r == ".") return true;
  const std::string name = std::string(1, drive) + ":" + std::string(r);
  platform::DosSearch any(paths), files(paths);
  return any.find_first(name, platform::attr::kDirectory).ok() && !files.find_first(name, 0).ok();
}

// The directory as an absolute, normalised DOS directory of the drive.
std::optional<std::string> absolute_directory(char drive, std::string directory, const platform::DosPaths& paths) {
  if (directory.empty() || directory[0] != '\\') {
    auto current = paths.current_directory(drive);
    if (!current) return std::nullopt;
    std::string base = "\\" + current.value;
    if (base.size() > 1 && !directory.empty()) base += "\\";
    directory = base + directory;
  }
  auto absolute = paths.absolute(std::string(1, drive) + ":" + directory);
  if (!absolute || absolute.value.size() < 3) return std::nullopt;
  std::string out = absolute.value.substr(2);
  while (out.size() > 1 && out.back() == '\\') out.pop_back();
  if (out.size() > kFileSpecDirectoryLimit) return std::nullopt;
  return out;
}

void split_file_part(std::string_view part, FileSpec& spec) {
  part = part.substr(0, 13);
  const size_t dot = part.rfind('.');
  if (dot == std::string_view::npos) {
    spec.name = std::string(part.substr(0, kFileSpecNameLimit));
    spec.extension.clear();
    return;
  }
  spec.name = std::string(part.substr(0, std::min(dot, kFileSpecNameLimit)));
  spec.extension = std::string(part.substr(dot + 1, kFileSpecExtensionLimit));
}

}  // namespace

std::string FileSpec::pattern() const {
  std::string p = std::string(1, drive) + ":" + directory;
  if (directory != "\\") p += "\\";
  p += name;
  if (!extension.empty()) p += "." + extension;
  return p;
}

std::string FileSpec::path_of(std::string_view found) const {
  std::string p = std::string(1, drive) + ":" + directory;
  if (directory != "\\") p += "\\";
  p += found;
  return p;
}

std::optional<FileSpec> parse_file_spec(std::string_view text, const platform::DosPaths& paths) {
  FileSpec spec;
  std::string_view r = text;
  if (text.size() >= 2 && text[1] == ':') {
    char d = fold_ascii_upper(text[0]);
    if (!paths.drive_exists(d)) return std::nullopt;
    spec.drive = d;
    r = text.substr(2);
  } else {
    spec.drive = paths.current_drive();
  }
  std::string directory;
  if (r == "\\") {
    directory = "\\";
    spec.name = spec.extension = "*";
  } else if (names_directory(spec.drive, r, paths)) {
    directory = std::string(r);
    spec.name = spec.extension = "*";
  } else if (const size_t slash = r.rfind('\\'); slash != std::string_view::npos) {
    directory = slash == 0 ? "\\" : std::string(r.substr(0, slash));
    split_file_part(r.substr(slash + 1), spec);
  } else if (r.empty()) {
    spec.name = spec.extension = "*";
  } else {
    split_file_part(r, spec);
  }
  std::optional<std::string> absolute = absolute_directory(spec.drive, directory, paths);
  if (!absolute) return std::nullopt;
  spec.directory = *absolute;
  return spec;
}

}  // namespace marlin
