// Any bytes as a message file, with parameters taken from the input too:
// every message of the index is expanded and written without reading outside
// the records, and no text is longer than a message may be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/message_index.h"
#include "core/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marlin;
  NullConsolePort console;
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
