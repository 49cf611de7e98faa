#pragma once
// Start-up check of the drives the environment maps: a MARLIN_DRIVE_X that
// names no usable directory is a mistake of the set-up, said as such before
// the run looks for anything on the drive.
#include <optional>
#include <string>

#include "platform/dos_path.h"

namespace marlin::platform {

// The first drive mapped by a MARLIN_DRIVE_X variable whose host directory
// does not exist, is not a directory or cannot be read, as a one-line
// reason naming the variable and the directory; nothing when all are usable.
std::optional<std::string> unusable_drive_mapping(const DriveMap& drives);

}  // namespace marlin::platform
