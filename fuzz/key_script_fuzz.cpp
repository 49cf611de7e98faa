// Any bytes as a key script: refused with a one-line reason or read to its
// end, the keys the same whether the script is parsed whole or typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "console/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marlin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptKey> keys;
  try {
    keys = parse_key_script(text);
  } catch (const RunFailure& e) {
    if (std::string_view(e.what()).find('\n') != std::string_view::npos) std::abort();
    return 0;
  }
  if (keys.size() > size) std::abort();  // every key takes at least one byte
  ScriptedKeyboard keyboard(keys);
  // Breaks in a row set the one break flag, as presses of the key do.
  bool after_break = false;
  for (const ScriptKey& k : keys) {
    if (k.is_break) {
      if (!after_break && !keyboard.take_break()) std::abort();
      after_break = true;
      continue;
    }
    after_break = false;
    if (keyboard.read() != k.code) std::abort();
  }
  if (!keyboard.exhausted()) std::abort();
  return 0;
}
