#pragma once
// A host file or standard input read piece by piece with plain reads, for
// inputs that are used as they come (a key script): nothing is read before
// it is needed, and a termination signal cuts a wait short.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace marlin::platform {

class HostInput {
 public:
  // The file opened for reading; nothing, with the host's reason in `why`,
  // when it cannot be.
  static std::unique_ptr<HostInput> open(const std::string& path, std::string& why);
  // Standard input (left open at the end).
  static std::unique_ptr<HostInput> standard_input();
  ~HostInput();
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  // Up to buffer.size() bytes, waiting for the first; 0 at the end, nothing
  // on a read error (the host's reason in `why`). A termination request
  // that comes while it waits throws TerminationRequested.
  std::optional<size_t> read(std::span<uint8_t> buffer, std::string& why);
  // The size of a regular file; nothing for a pipe, a device, a terminal.
  std::optional<uint64_t> regular_file_size() const;

 private:
  HostInput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_;
  bool owned_;
};

}  // namespace marlin::platform
