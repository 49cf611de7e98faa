#include "tools/asm/bind.h"

#include <filesystem>
#include <system_error>

#include "core/descriptor.h"
#include "tools/common/files.h"
#include "tools/common/safe_output.h"

namespace marlin::assembler {

namespace {
// A runtime built with the sanitizers and debug information is several times
// the size of a release build (about 70 MB), far beyond the bound for sources.
constexpr uint64_t kMaxRuntimeBytes = uint64_t(512) << 20;
}  // namespace

std::string default_runtime_path(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return (self.parent_path() / "marlin").string();
}

std::string write_bound_executable(const tools::Image& image, const std::string& runtime,
                                   const std::string& output, const std::vector<std::string>& sources) {
  std::string why;
  auto exe = tools::read_file(runtime, kMaxRuntimeBytes, &why);
  if (!exe) return "cannot read the runtime " + runtime + ": " + why;
  // A runtime that already carries an image would end in its trailer: the
  // new image must be the last thing in the file, and the old one is not
  // wanted, so bind only onto a plain runtime.
  if (exe->size() >= kBoundTrailerBytes &&
      std::equal(kBoundImageMagic.begin(), kBoundImageMagic.end(), exe->end() - 8))
    return runtime + " already has an application bound into it";
  // Bound blocks are part of the executable: the code-file flags are 0.
  Descriptor d = image.descriptor;
  d.code_file_flags = 0;
  std::vector<uint8_t> tail = bound_image_bytes(serialise_descriptor(d), image.code);
  exe->insert(exe->end(), tail.begin(), tail.end());
  std::vector<std::string> inputs = sources;
  inputs.push_back(runtime);
  return tools::write_output(output, *exe, inputs, /*executable=*/true);
}

}  // namespace marlin::assembler
