#pragma once
// The DOS standard printer. Bytes go, unchanged, to the sink named by
// MARLIN_PRINTER: a host file they are appended to (default PRN.TXT in the
// working directory), or, when the value starts with '|', a command run by
// the host shell that receives them on its standard input. The sink is
// opened at the first byte, so a run that prints nothing creates nothing.
//
// A sink that cannot be opened or written is a printer that is not ready:
// the call fails with kDosFailOnCriticalError and nothing is shown or asked;
// the first such problem is kept for the end of the run (problem()).
//
// A command never holds the run past a termination signal: its pipe is
// written without blocking, and while it does not read, the wait for it
// looks at the termination request; with one standing the bytes are given
// up and the write throws TerminationRequested.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/dos_error.h"

namespace marlin::platform {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual DosStatus put(uint8_t byte) = 0;
  virtual DosStatus write(std::span<const uint8_t> bytes) = 0;
  // Hands buffered bytes to the sink.
  virtual void flush() = 0;
};

class HostPrinter final : public Printer {
 public:
  // target: a host file name, or "|command".
  explicit HostPrinter(std::string target);
  // MARLIN_PRINTER, else "PRN.TXT" in the working directory.
  static std::unique_ptr<HostPrinter> from_environment();
  ~HostPrinter() override;

  DosStatus put(uint8_t byte) override;
  DosStatus write(std::span<const uint8_t> bytes) override;
  void flush() override;
  const std::string& target() const { return target_; }

  // The end of printing: what is buffered written out, the sink closed, and
  // a command waited for (not while a termination request stands: it then
  // finishes on its own). Safe to call more than once; never throws.
  void finish();
  // The first thing that went wrong, as one line ("" when nothing did): a
  // sink that could not be opened or written, a command that stopped
  // reading early or ended with a failure.
  const std::string& problem() const { return problem_; }

 private:
  bool open_sink();
  DosStatus drain();
  void fail(const std::string& what);
  void wait_for_command();

  std::string target_;
  int fd_ = -1;
  int child_ = -1;   // process id of the command, -1 for a file
  bool failed_ = false;  // a sink that failed once stays failed for the run
  std::string pending_;
  std::string problem_;
};

// Collects printed bytes in memory (tests, headless checks).
class MemoryPrinter final : public Printer {
 public:
  DosStatus put(uint8_t byte) override { bytes.push_back(char(byte)); return {}; }
  DosStatus write(std::span<const uint8_t> b) override {
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  }
  void flush() override {}
  std::string bytes;
};

}  // namespace marlin::platform
