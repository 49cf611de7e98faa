#pragma once
// DOS names over the host file system.
//
// A DOS name is "X:\DIR\FILE.EXT" (drive letter, colon, backslashes; '/' is
// accepted as a separator too, as DOS accepts it). Each drive letter that
// exists maps to one host directory: C: is the host root "/" unless
// MARLIN_DRIVE_C names another directory, and any letter X can be mapped with
// MARLIN_DRIVE_X. Unmapped drives do not exist (kDosInvalidDrive).
//
// Resolution to a host path goes one component at a time: an exact match
// first, else the single directory entry that matches ignoring letter case.
// A last component that does not exist stays as written (so a new file is
// created with the name the program gave). ".." never climbs above the
// drive's root: such a name is kDosPathNotFound.
//
// Every drive has its own current directory, as under DOS; the current drive
// and its directory start from the host's working directory.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace marlin::platform {

class DriveMap {
 public:
  // C: is "/", nothing else is mapped.
  DriveMap();
  // The default map, then every MARLIN_DRIVE_A .. MARLIN_DRIVE_Z that is set
  // (an empty value unmaps the drive). MARLIN_CONFINE=1 confines the map,
  // and then C: exists only when MARLIN_DRIVE_C maps it.
  static DriveMap from_environment();

  // Confined: every name resolved to a host path is followed through its
  // links, and refused (kDosPathNotFound) when where it leads lies outside
  // every mapped drive's directory (followed through its links too).
  void confine(bool on = true) { confined_ = on; }
  bool confined() const { return confined_; }

  // host_dir must be absolute; a trailing '/' is dropped (except for "/").
  void map(char letter, std::string host_dir);
  void unmap(char letter);
  bool exists(char letter) const;
  // The host directory of the drive, or nothing when it is not mapped.
  const std::string* host_root(char letter) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
  bool confined_ = false;
};

class DosPaths {
 public:
  // The current drive and directory come from the host's working directory:
  // the mapped drive whose host directory contains it (the deepest such root),
  // else the root of C: (or of the first mapped drive when C: is unmapped).
  explicit DosPaths(DriveMap drives);
  DosPaths(DriveMap drives, std::string_view host_working_directory);

  const DriveMap& drives() const { return drives_; }
  bool drive_exists(char letter) const { return drives_.exists(letter); }

  // Upper-case letter of the current drive.
  char current_drive() const { return current_drive_; }
  // The current directory of a drive as DOS function 47h gives it: without
  // drive and without leading backslash ("" for the root, "DATA\\SUB").
  // drive 0 means the current drive.
  DosResult<std::string> current_directory(char drive = 0) const;
  // "C:\\DATA\\SUB": drive, colon and the full current directory.
  std::string current_path() const;
  DosStatus set_current_drive(char letter);
  // Changes the current directory of the drive the name is on; the directory
  // must exist on the host.
  DosStatus set_current_directory(std::string_view dos_name);

  // The name made absolute and normalised ("." and ".." applied, separators
  // made backslashes, the drive letter upper-cased); other letters keep their
  // case. Wildcards are allowed here (find-first patterns use this).
  DosResult<std::string> absolute(std::string_view dos_name) const;

  // The host path of a DOS name, resolved case-insensitively. Every directory
  // on the way must exist (else kDosPathNotFound); the last component need
  // not (check the host path yourself). Wildcards are kDosFileNotFound. With
  // the drive map confined, the path with its links resolved, or
  // kDosPathNotFound when that leaves the mapped drives.
  DosResult<std::string> to_host(std::string_view dos_name) const;

  // The DOS form of an absolute host path on the mapped drive whose directory
  // contains it (the deepest such root); nothing when no drive does.
  std::optional<std::string> to_dos(std::string_view host_path) const;

 private:
  DriveMap drives_;
  char current_drive_ = 'C';
  std::array<std::string, 26> current_dirs_;  // DOS 47h form per drive
};

// Why the DOS name cannot be opened for reading, in the host's words, for a
// one-line reason: "/host/path: No such file or directory", or why the name
// has no host path at all.
std::string open_failure_reason(const DosPaths& paths, std::string_view dos_name);

// The host's working directory (absolute), or "/" when it cannot be read.
std::string host_working_directory();

// Splits an absolute DOS name "X:\A\B" into drive letter and components.
// Exposed for the wildcard search, which resolves all but the last component.
struct DosNameParts {
  char drive = 0;
  std::string directory;  // "\\A" (absolute, "\\" for the root)
  std::string last;       // "B" (may be empty)
};
DosResult<DosNameParts> split_dos_name(std::string_view absolute_name);

}  // namespace marlin::platform
