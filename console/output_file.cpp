#include "console/output_file.h"

namespace marlin {

namespace {
constexpr uint8_t kCtrlZ = 26;
}

bool OutputFile::open(std::string_view name) {
  name_.assign(name.substr(0, kOutputFileNameLength));
  auto opened = files_.open(name_, platform::kReadWriteDenyNone);
  if (!opened) {
    auto created = files_.create(name_);
    if (!created) return false;
    files_.close(created.value);
    opened = files_.open(name_, platform::kReadWriteDenyNone);
    if (!opened) return false;
  }
  // Writing nothing at position 0 cuts an existing file to length 0.
  if (!files_.write(opened.value, {})) {
    files_.close(opened.value);
    return false;
  }
  // The console hands the file 128-byte blocks; the host layer gathers them
  // into large writes and writes them out at every point where the file
  // could be looked at (see DosFiles::hold_writes), the close included.
  files_.hold_writes(opened.value);
  con_.attach_output_file(opened.value);
  return true;
}

void OutputFile::close() {
  if (!is_open()) return;
  con_.put_file_byte(kCtrlZ);
  int handle = con_.detach_output_file();
  // The host layer gathers writes: the last of them may fail only here.
  platform::DosStatus closed = files_.close(handle);
  uint16_t error = con_.output_file_write_error() ? con_.output_file_write_error() : closed.error;
  if (problem_.empty() && error != platform::kDosOk)
    problem_ = "the output file " + name_ + " lacks some of what was written to it (" +
               (error == platform::kDosDiskFull ? "the disk is full" : "a write failed") + ")";
  con_.state().to_file = 0;
}

}  // namespace marlin
