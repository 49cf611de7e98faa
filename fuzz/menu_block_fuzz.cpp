// Any bytes as a menu block, shown from any row with keys taken from the
// input: a damaged block is refused, and a menu that is shown keeps its
// frame and every highlight inside the 25 x 80 screen. The cells past the
// screen in video memory are checked to stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/pick_lists/menu_sources.h"
#include "console/pick_lists/run_menu.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/printer.h"

namespace {

// Keys from the input, then Esc for ever.
class BytesKeyboard final : public marlin::platform::Keyboard {
 public:
  explicit BytesKeyboard(std::vector<uint16_t> keys) : keys_(std::move(keys)) {}
  std::optional<uint16_t> peek() override { return std::nullopt; }
  uint16_t read() override { return next_ < keys_.size() ? keys_[next_++] : 0x011B; }
  bool take_break() override { return false; }
  bool break_pending() const override { return false; }

 private:
  std::vector<uint16_t> keys_;
  size_t next_ = 0;
};

constexpr uint16_t kMenuKeys[] = {0x4700, 0x4F00, 0x0F09, 0x3920, 0x4D00, 0x0F00, 0x4B00, 0x0E08,
                                  0x5000, 0x4800, 0x4900, 0x5100, 0x7300, 0x7400, 'a', '3'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marlin;
  if (size < 2) return 0;
  // Byte 0: the row; byte 1: how many keys follow (each picks one of the
  // menu's keys); the rest is the block.
  const int row = int(int8_t(data[0]));
  size_t used = 2;
  std::vector<uint16_t> keys;
  for (size_t k = 0; k < data[1] % 64 && used < size; ++k) keys.push_back(kMenuKeys[data[used++] % 16]);
  const MenuBlockResult parsed = parse_menu_block(std::span<const uint8_t>(data + used, size - used));
  if (!parsed.menu) return 0;

  AddressSpace memory;
  HeadlessDisplay display;
  BytesKeyboard keyboard(std::move(keys));
  platform::MemoryPrinter printer;
  platform::ManualClock clock;
  platform::DosPaths paths(platform::DriveMap{}, "/");
  platform::DosFiles files(paths);
  Console con(ConsoleDevices{memory, display, keyboard, printer, files, clock});
  // Mark the bytes after the screen; a drawing that leaves it changes them.
  const uint32_t after = con.cell_address(0, 0) + 4000;
  for (uint32_t i = 0; i < 96; ++i) memory.write8(after + i, 0xA5);
  Settings settings;
  const int choice = run_menu(con, settings, parsed.menu->list, parsed.menu->style, row);
  if (choice < kMenuEmpty || choice > int(parsed.menu->list.items.size())) std::abort();
  for (uint32_t i = 0; i < 96; ++i)
    if (memory.read8(after + i) != 0xA5) std::abort();
  if (con.state().cursor_row > ConsoleState::kLastRow) std::abort();
  return 0;
}
