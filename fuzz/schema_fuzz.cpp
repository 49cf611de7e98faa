// Any bytes as a schema: refused with "line N: reason", or made into a
// database whose catalog the engine parses back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/password_scramble.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marlin;
  using namespace marlin::kdf;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto schema = parse_schema(text, &why);
  if (!schema) {
    if (why.empty() || why.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  build_database(*schema, kDefaultPasswordKey, &why);
  return 0;
}
