// Any bytes as a message file, with parameters taken from the input too:
// every message of the index is expanded and written without reading outside
// the records, and no text is longer than a message may be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/message_index.h"
#include "core/messages.h"

namespace {

class NullConsole final : public marlin::ConsolePort {
 public:
  void put_text(const uint8_t*, size_t) override {}
  void new_line() override {}
  void screen_only_begin() override {}
  void screen_only_end() override {}
  void route_to_screen_only() override {}
  void sound_bell() override {}
  bool key_waiting() override { return false; }
  uint16_t read_key() override { return 0x011B; }
  int cursor_row() const override { return 0; }
  int cursor_column() const override { return 0; }
  void set_cursor(int, int) override {}
  void place_hardware_cursor() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marlin;
  NullConsole console;
  RunSwitches switches;
  Settings settings;
  Messages messages(console, switches, settings);
  // The first bytes, when there are some, become the eight parameters.
  size_t used = 0;
  for (int k = 0; k < kMessageParameters && used < size; ++k) {
    size_t n = std::min<size_t>(data[used], size - used - 1);
    messages.set_message_parameter(std::span<const uint8_t>(data + used + 1, n), k);
    used += n + 1;
  }
  messages.set_file(std::make_unique<MemoryMessageFile>(std::vector<uint8_t>(data, data + size)));
  for (int16_t number : message_index()) {
    ExpandedMessage m = messages.expand(number);
    if (m.text.size() > kMessageTextLimit || m.continuation.size() > kMessageRecordBytes) std::abort();
    messages.write_message(number, false);
  }
  messages.report_pending_error(-10000);
  return 0;
}
