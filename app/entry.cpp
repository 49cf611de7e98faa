/*
 * Turns a command line into a run. The name the program was started by becomes argument 0 in DOS
 * form, a descriptor is looked for first in the executable itself and then beside that name, and a
 * Runtime is built to run it. The two descriptor readers return nothing when there is no
 * descriptor and throw RunFailure when one is present but cannot be used. marlin_main answers both
 * cases with one line on the error stream, a blank screen capture if one was asked for, and exit
 * code 1.
 */
#include "app/entry.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "app/runtime.h"
#include "console/screen_capture.h"
#include "base/errors.h"
#include "base/reason_text.h"
#include "platform/environment.h"
#include "base/version.h"
#include "core/descriptor.h"
#include "platform/drive_check.h"
#include "platform/environment.h"

namespace marlin {
namespace {

namespace fs = std::filesystem;

// Where the running executable's own bytes can be read, whatever name it
// was started by.
constexpr const char* kOwnExecutable = "/proc/self/exe";

// Returns exactly length bytes or nothing: a short read puts the stream in its failed state, so a
// partly filled buffer never gets out. That state is not cleared, so later calls on the same
// stream fail too. The buffer is allocated before reading, so length has to be plausible for the
// file.
std::optional<std::vector<uint8_t>> read_range(std::ifstream& in, uint64_t offset, uint64_t length) {
  std::vector<uint8_t> bytes(length);
  in.seekg(std::streamoff(offset));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length))) return std::nullopt;
  return bytes;
}

}  // namespace

std::string invoked_host_path(std::string_view argv0, std::string_view working_directory,
                              std::optional<std::string> search_path) {
  if (argv0.empty()) return {};
  // A slash anywhere means a path, and PATH is not consulted. With working directory /home/u,
  // "./bin/../app" becomes /home/u/app.
  if (argv0.find('/') != std::string_view::npos) {
    fs::path p(argv0);
    if (p.is_relative()) p = fs::path(working_directory) / p;
    // The normalisation works on the text alone, so a link keeps its own name. The companion files
    // are looked up by that name, and resolving the link would give the target's name instead.
    return p.lexically_normal().string();
  }
  if (!search_path) return {};
  std::string_view rest = *search_path;
  for (;;) {
    size_t colon = rest.find(':');
    // When no colon is left, substr takes the whole remainder. "/bin::/opt" yields /bin, the
    // working directory and /opt in turn, and a trailing colon adds one last empty entry.
    std::string_view dir = rest.substr(0, colon);
    // An empty entry of PATH stands for the working directory.
    fs::path candidate = (dir.empty() ? fs::path(working_directory) : fs::path(dir)) / argv0;
    if (candidate.is_relative()) candidate = fs::path(working_directory) / candidate;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable directory count as no match, so the
    // search goes on instead of throwing.
    if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

std::optional<DescriptorSource> read_bound_image(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  auto end = in.tellg();
  // A failed tellg gives -1, which also ends here, so the unsigned subtraction below cannot wrap
  // around.
  if (end < std::streamoff(kBoundTrailerBytes)) return std::nullopt;
  uint64_t size = uint64_t(end);
  auto trailer = read_range(in, size - kBoundTrailerBytes, kBoundTrailerBytes);
  if (!trailer) return std::nullopt;
  auto layout = read_bound_trailer(*trailer, size);
  if (!layout) return std::nullopt;
  auto record = read_range(in, layout->descriptor_offset, layout->descriptor_length);
  auto blocks = read_range(in, layout->blocks_offset, layout->blocks_length);
  // A trailer was recognised, so the file claims to be bound. A failed read is now damage rather
  // than absence, and must not let the caller fall back to a companion file.
  if (!record || !blocks) throw RunFailure("bound application image: it cannot be read from " + host_path);
  return DescriptorSource{std::move(*record), std::move(*blocks), true, "the bound image of " + host_path};
}

std::optional<DescriptorSource> read_descriptor_file(platform::DosFiles& files, std::string_view argument0) {
  int handle = open_companion_file(files, argument0, kDescriptorFileExtension);
  if (handle == platform::kNoHandle) return std::nullopt;
  std::string name = companion_file_name(argument0, kDescriptorFileExtension);
  std::vector<uint8_t> record;
  // A descriptor is a few kilobytes; anything past 1 MiB is not one.
  constexpr size_t kLimit = 1 << 20;
  uint8_t chunk[4096];
  for (;;) {
    auto r = files.read(handle, chunk);
    if (!r) {
      files.close(handle);
      throw RunFailure("application descriptor " + name + ": it cannot be read");
    }
    if (r.value == 0) break;
    record.insert(record.end(), chunk, chunk + r.value);
    // Tested after the append, so the record may overshoot by part of a chunk before it is
    // refused. A file of exactly 1 MiB passes and one byte more fails.
    if (record.size() > kLimit) {
      files.close(handle);
      throw RunFailure("application descriptor " + name + ": the file is far too large to be one");
    }
  }
  files.close(handle);
  return DescriptorSource{std::move(record), {}, false, name};
}

namespace {

// A run that ends before the console exists still leaves the capture that
// was asked for: the screen it never wrote on, blank.
int end_before_start(const HostConsoleSettings& console, std::ostream& errors, const std::string& reason) {
  // The reason can hold file names and other outside text, so control bytes are escaped before
  // they reach the terminal.
  errors << "marlin: " << escape_control_bytes(reason) << "\n";
  if (console.screen_file) {
    // A new AddressSpace is all zero bytes, which serves as the blank screen. A capture that fails
    // is dropped, because the reason is already written and the exit code is 1 either way.
    try {
      AddressSpace blank;
      write_screen_capture(*console.screen_file, blank, AddressSpace::kColourVideoSegment);
    } catch (...) {
    }
  }
  return 1;
}

// The path of the running executable when argv[0] does not tell it.
std::string own_executable_path() {
  // If the link cannot be read, its own path is returned, so the caller gets a name in either
  // case.
  std::error_code ec;
  fs::path p = fs::read_symlink(kOwnExecutable, ec);
  return ec ? std::string(kOwnExecutable) : p.string();
}

const char kHelp[] =
    "usage: APPLICATION [ARGUMENT...]   (a link to marlin named after the application)\n"
    "       marlin --help | --version\n"
    "Runs the compiled application whose APPLICATION.APD, .OVL and .MSG files lie\n"
    "beside the name it was started by, or the one bound into this program by\n"
    "marlin-asm --bind. Every argument belongs to the application (%1-0, %2-0, ...);\n"
    "the runtime itself is configured by the environment:\n"
    "  MARLIN_HEADLESS=1     draw nothing (also when standard output is no terminal)\n"
    "  MARLIN_KEYS=FILE      take the keys from FILE ([Enter], [ESC], [F3], ...)\n"
    "  MARLIN_SCREEN=FILE    write the last screen to FILE at the end of the run\n"
    "  MARLIN_KEEP_SCREEN=1  leave the last screen on the terminal after the run\n"
    "  MARLIN_PRINTER=FILE   printer output to FILE (default PRN.TXT), or |COMMAND\n"
    "  MARLIN_DRIVE_X=DIR    map DOS drive X: to DIR (C: is / unless mapped)\n"
    "  MARLIN_CONFINE=1      refuse every path that leaves the mapped drives\n"
    "Exit code 0 on a normal end, 1 after a fatal error or a failed start.\n";

// `marlin --help` and `marlin --version`: only under the runtime's own name
// with no application bound, so that an application's own arguments are
// never taken for options. True when one was answered.
bool answer_own_option(int argc, char** argv) {
  if (argc != 2 || fs::path(argv[0]).filename() != "marlin") return false;
  const std::string_view option = argv[1];
  if (option != "--help" && option != "--version") return false;
  try {
    // A bound application owns its arguments even when the program is still called marlin, so the
    // option is then left for it.
    if (read_bound_image(kOwnExecutable)) return false;
  } catch (...) {
    return false;  // a damaged bound image: the run says so
  }
  if (option == "--help") std::cout << kHelp;
  else std::cout << "marlin " << kMarlinVersion << "\n";
  return true;
}

}  // namespace

int marlin_main(int argc, char** argv, std::ostream& errors) {
  if (argc > 0 && answer_own_option(argc, argv)) return 0;
  RuntimeHost host;
  try {
    // Read before anything else that can fail, because end_before_start needs these settings to
    // know whether a capture is wanted.
    host.console = host_console_settings_from_environment();
    host.drives = platform::DriveMap::from_environment();
    if (auto unusable = platform::unusable_drive_mapping(host.drives))
      return end_before_start(host.console, errors, *unusable);
    host.working_directory = platform::host_working_directory();
    host.interpret_only = platform::environment_variable("MARLIN_INTERPRET_ONLY") == "1";

    std::string started_as = invoked_host_path(argc > 0 ? argv[0] : "", host.working_directory,
                                               platform::environment_variable("PATH"));
    if (started_as.empty()) started_as = own_executable_path();

    // The descriptor is looked for before the Runtime takes the terminal, so
    // that a run that cannot start leaves the screen alone.
    platform::DosPaths paths(host.drives, host.working_directory);
    auto argument0 = paths.to_dos(started_as);
    if (!argument0)
      return end_before_start(host.console, errors, started_as + " lies on no mapped DOS drive (see MARLIN_DRIVE_C)");
    std::vector<std::string> arguments{*argument0};
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    // The executable's own bytes are read here, not the file at started_as. Argument 0 still comes
    // from started_as, so a link determines where the companion files are sought.
    std::optional<DescriptorSource> source = read_bound_image(kOwnExecutable);
    if (!source) {
      // This file table serves only the search and is gone before the Runtime, which builds its
      // own from the same drives and directory.
      platform::DosFiles files(paths);
      source = read_descriptor_file(files, *argument0);
    }
    if (!source) {
      std::string name = companion_file_name(*argument0, kDescriptorFileExtension);
      return end_before_start(host.console, errors,
                              "no application descriptor: none is bound into the runtime and " + name +
                                  " cannot be opened (" + platform::open_failure_reason(paths, name) + ")");
    }
    // Construction may throw, for example on a malformed key script, and then ends in the handler
    // below. Once run is entered, it reports its own failures through errors.
    Runtime runtime(host);
    return runtime.run(*source, arguments, errors);
  } catch (const std::exception& e) {
    return end_before_start(host.console, errors, e.what());
  }
}

}  // namespace marlin
