// A 10 000-line listing scrolled through the screen and drawn on a terminal
// (its bytes go to /dev/null): what the terminal receives and how long it
// takes, for the renderer that sends only changed cells and scrolls the
// terminal, against a renderer that repaints the whole screen every frame.
//
//   terminal_listing_bench [lines]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/printer.h"
#include "platform/terminal.h"
#include "platform/terminal_renderer.h"

namespace {

using namespace marlin;

// The peer: the same screen, every frame sent whole.
class RepaintDisplay final : public platform::Display {
 public:
  explicit RepaintDisplay(int fd) : fd_(fd) {}
  void present(const uint8_t* cells, int row, int col) override {
    renderer_.invalidate();
    std::string out = renderer_.render(cells, row, col);
    bytes += out.size();
    ++writes;
    if (::write(fd_, out.data(), out.size()) < 0) std::abort();
  }
  void bell() override {}
  uint64_t bytes = 0;
  uint64_t writes = 0;

 private:
  int fd_;
  platform::ScreenRenderer renderer_;
};

class NoKeys final : public platform::Keyboard {
 public:
  std::optional<uint16_t> peek() override { return std::nullopt; }
  uint16_t read() override { return 0x011B; }
  bool take_break() override { return false; }
  bool break_pending() const override { return false; }
};

// Counts the frames the console hands to the display.
class CountingDisplay final : public platform::Display {
 public:
  explicit CountingDisplay(platform::Display& inner) : inner_(inner) {}
  void present(const uint8_t* cells, int row, int col) override {
    ++frames;
    inner_.present(cells, row, col);
  }
  void bell() override { inner_.bell(); }
  uint64_t frames = 0;

 private:
  platform::Display& inner_;
};

// Writes the listing through the console and returns the milliseconds it
// took; every_line: show the screen after each line (the most frames any
// refresh policy could ask for), else the console paces the frames.
double list(platform::Display& display, int lines, bool every_line) {
  AddressSpace memory;
  NoKeys keys;
  platform::MemoryPrinter printer;
  platform::DosPaths paths(platform::DriveMap(), "/");
  platform::DosFiles files(paths);
  platform::SystemClock clock;
  Console con(ConsoleDevices{memory, display, keys, printer, files, clock});
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i) {
    std::string line = "  " + std::to_string(100000 + i) + "  Customer " + std::to_string(i * 7919 % 100000) +
                       "   Invoice total " + std::to_string(i * 37 % 10000) + ".00   due 1988-02-29";
    con.put_text(line);
    con.new_line();
    if (every_line) con.present();
  }
  con.present();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, uint64_t bytes, uint64_t frames, double ms, int lines) {
  std::printf("%-46s %10llu bytes %7.1f bytes/line %6llu frames %8.1f ms\n", what,
              static_cast<unsigned long long>(bytes), double(bytes) / lines,
              static_cast<unsigned long long>(frames), ms);
}

}  // namespace

int main(int argc, char** argv) {
  int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
  int null_fd = ::open("/dev/null", O_WRONLY);
  int no_input[2];
  if (null_fd < 0 || ::pipe(no_input) != 0) return 1;

  for (bool every_line : {false, true}) {
    platform::Terminal t(no_input[0], null_fd);
    CountingDisplay counted(t);
    uint64_t before = t.bytes_written();
    double ms = list(counted, lines, every_line);
    report(every_line ? "changed cells, a frame after every line" : "changed cells, frames paced by the console",
           t.bytes_written() - before, counted.frames, ms, lines);
  }
  {
    RepaintDisplay peer(null_fd);
    double ms = list(peer, lines, true);
    report("peer: whole screen, a frame after every line", peer.bytes, peer.writes, ms, lines);
  }
  return 0;
}
