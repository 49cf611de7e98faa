#pragma once
// The entry routine of the marlin program: find the application descriptor
// (bound into this executable, else the .APD companion of argument 0), put
// the Runtime together, run the application and return its exit code.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/application_image.h"
#include "platform/dos_file.h"

namespace marlin {

// The path by which the program was started, made absolute without
// resolving symbolic links: argv[0] against the working directory when it
// names a path, else the first match along PATH (as the shell found it).
// Empty when it cannot be told.
std::string invoked_host_path(std::string_view argv0, std::string_view working_directory,
                              std::optional<std::string> search_path);

// The descriptor and blocks bound into the executable at host_path; nothing
// when it carries none. RunFailure when the bound image is damaged.
std::optional<DescriptorSource> read_bound_image(const std::string& host_path);

// The descriptor record of the .APD companion of argument 0; nothing when
// that file cannot be opened.
std::optional<DescriptorSource> read_descriptor_file(platform::DosFiles& files, std::string_view argument0);

// The whole program: returns the exit code. One-line reasons go to `errors`.
int marlin_main(int argc, char** argv, std::ostream& errors);

}  // namespace marlin
