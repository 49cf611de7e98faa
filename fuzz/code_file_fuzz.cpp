// Any bytes as the main block of an application, run by the whole runtime,
// headless, to its end: a fatal error, an abort or an orderly end, never a
// host fault. The run is confined to a scratch drive, its keys come from a
// short script, its printer is /dev/null and its external programs are
// /bin/true. A run that loops is ended by SIGTERM after kRunLimitMs, which
// the interpreter sees at its next jump back, call or statement end.
//
// Input: the main block's first bytes; the rest of its 4096 bytes return.
#include <signal.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "core/descriptor.h"
#include "tools/asm/assembler.h"
#include "tools/asm/parser.h"

namespace {

using namespace marlin;
namespace fs = std::filesystem;

constexpr size_t kBlockBytes = 4096;
constexpr long kRunLimitMs = 50;

const char kTemplate[] =
    ".section \"MARLIN.APP\"\n"
    ".block \"MARLIN\"\n"
    "        .fill 4096,191\n"  // 191 returns: the block ends where the input does
    ".end\n";

// What every run shares: the assembled template, the scratch drive and the
// environment of a confined, quiet run.
struct Rig {
  Rig() {
    assembler::ProgramSource program;
    assembler::parse_into(program, kTemplate, "template");
    tools::Image image = assembler::assemble(program);
    descriptor = image.descriptor;
    descriptor.code_file_flags = 0;  // the blocks are bound
    code = image.code;
    for (const DescriptorEntry& e : descriptor.entries)
      if (e.kind == block_kind::kProcedure && e.name == "MARLIN") main_offset = e.offset;
    std::random_device rd;
    root = fs::temp_directory_path() / ("marlin-fuzz-code-" + std::to_string(rd()) + std::to_string(rd()));
    drive = root / "C";
    fs::create_directories(drive);
    // The script lies beside the drive, not on it: an ERASE in the input
    // must not take the next run's keys away.
    std::ofstream(root / "keys.txt") << "a[Enter][ESC]1[F1]";
    ::setenv("MARLIN_PRINTER", "/dev/null", 1);
    ::setenv("COMSPEC", "/bin/true", 1);
    struct sigaction sa {};
    sa.sa_handler = [](int) { ::raise(SIGTERM); };
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
  }
  ~Rig() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Descriptor descriptor;
  std::vector<uint8_t> code;
  uint32_t main_offset = 0;
  fs::path root;
  fs::path drive;  // C:, the only drive a run sees
};

void arm_timer(long ms) {
  itimerval t{};
  t.it_value.tv_sec = ms / 1000;
  t.it_value.tv_usec = (ms % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  std::vector<uint8_t> code = rig.code;
  std::copy(data, data + std::min(size, kBlockBytes), code.begin() + rig.main_offset);

  RuntimeHost host;
  host.console.headless = true;
  host.console.keys_file = (rig.root / "keys.txt").string();
  host.drives.unmap('C');
  host.drives.map('C', rig.drive.string());
  host.drives.confine();
  host.working_directory = rig.drive.string();
  DescriptorSource source{serialise_descriptor(rig.descriptor), code, true, "the fuzz input"};
  std::ostringstream errors;
  {
    Runtime runtime(host);
    arm_timer(kRunLimitMs);
    int code_of_run = runtime.run(source, {"C:\\MARLIN"}, errors);
    arm_timer(0);
    if (code_of_run != 0 && code_of_run != 1) std::abort();
  }
  // Whatever the run created on its drive goes before the next one.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(rig.drive, ec)) fs::remove_all(entry.path(), ec);
  return 0;
}
