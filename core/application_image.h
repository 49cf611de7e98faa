#pragma once
// The application image: the descriptor with its block directory, where the
// blocks come from (the open code file, or the blocks bound into the runtime
// executable) and the names of the companion files. It is filled once by
// start-up and does not change afterwards; the code pool reads blocks
// through it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/code_pool.h"
#include "core/descriptor.h"

namespace marlin {

namespace platform { class DosFiles; }

inline constexpr std::string_view kMessageFileExtension = ".MSG";
inline constexpr std::string_view kCodeFileExtension = ".OVL";
inline constexpr std::string_view kDescriptorFileExtension = ".APD";

// The companion name of argument 0: when it has a '.' with no '\' after it,
// everything from that '.' on is replaced by the extension; otherwise the
// extension is appended. "C:\APP.DIR\MARLIN" gives "C:\APP.DIR\MARLIN.MSG".
std::string companion_file_name(std::string_view argument0, std::string_view extension);

// Opens the companion file read-only, deny-none: a handle, or -1.
int open_companion_file(platform::DosFiles& files, std::string_view argument0, std::string_view extension);

// The size of an open file (its end position), or nothing when it cannot be
// told. The file position is put back at the start.
std::optional<uint32_t> open_file_size(platform::DosFiles& files, int handle);

// A code file read through a DOS handle, which it owns (closed on
// destruction). Reads never fail loudly: a read beyond the end is short.
class CompanionCodeFile final : public CodeFile {
 public:
  CompanionCodeFile(platform::DosFiles& files, int handle) : files_(files), handle_(handle) {}
  ~CompanionCodeFile() override;
  CompanionCodeFile(const CompanionCodeFile&) = delete;
  CompanionCodeFile& operator=(const CompanionCodeFile&) = delete;
  uint32_t read_at(uint32_t offset, std::span<uint8_t> out) override;
  int handle() const { return handle_; }

 private:
  platform::DosFiles& files_;
  int handle_;
};

// Where the descriptor was found, with the blocks bound beside it.
struct DescriptorSource {
  std::vector<uint8_t> record;       // the descriptor record (0x00 on)
  std::vector<uint8_t> bound_blocks;  // empty unless bound into the executable
  bool bound = false;                // found in the runtime's own executable
  std::string origin;                // for reasons: "the runtime executable", the .APD name
};

struct ApplicationImage {
  Descriptor descriptor;
  bool bound_layout = false;  // the blocks are the bound ones; no code file, no pool
  std::vector<uint8_t> bound_blocks;
  std::unique_ptr<CompanionCodeFile> code_file;  // none in the bound layout
  std::string code_file_name;     // as opened (the typed name after the prompt)
  std::string message_file_name;  // the companion name, whether it opened or not
  bool message_file_open = false;
};

}  // namespace marlin
