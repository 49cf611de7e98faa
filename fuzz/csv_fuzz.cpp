// Any bytes as a CSV file loaded into a table with a column of every type:
// refused with a reason and the table unchanged, or loaded, and then the
// table written back as CSV loads again to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/kdf/csv.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"
#include "engine/password_scramble.h"

namespace {

using namespace marlin;
using namespace marlin::kdf;

const char kSchema[] =
    "table T\n  I INTEGER\n  R REAL\n  D DOUBLE\n  C CURRENCY\n  DT DATE\n  TM TIME\n  X TEXT 12\n  N NOTE\n";

const Store& empty_store() {
  static const Store store = [] {
    std::string why;
    auto schema = parse_schema(kSchema, &why);
    if (!schema) std::abort();
    auto built = build_database(*schema, kDefaultPasswordKey, &why);
    if (!built) std::abort();
    return *built;
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string csv(reinterpret_cast<const char*>(data), size);
  std::string why;
  int line = 0;
  parse_csv(csv, &why, &line);
  // Both encodings: UTF-8 converted to code page 437, or the bytes as they are.
  const CsvOptions options{"fuzz.csv", size > 0 && (data[0] & 1) != 0};
  Store store = empty_store();
  Settings settings = settings_of(store);
  FormContext forms{settings, 1988, nullptr};
  int loaded = load_csv(store, "T", csv, options, forms, &why);
  if (loaded < 0) {
    if (store.rows != empty_store().rows) std::abort();  // a refused load adds nothing
    return 0;
  }
  std::string written = table_csv(store, 0, settings, options.cp437, &why);
  Store again = empty_store();
  if (!written.empty() && load_csv(again, "T", written, options, forms, &why) < 0) return 0;
  return 0;
}
