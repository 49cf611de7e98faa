// Any bytes as the three files of a database, read by kdf as a user's damaged
// copy would be: kdf check, the CSV of every table and the listing of every
// table and view through the engine end in a report or a refusal, never
// outside a buffer and in a bounded time (libFuzzer's -timeout).
//
// Input: a 16-bit length n of the catalog file, a 16-bit count m of 4-byte
// words of the row file, then n bytes of catalog, 4m bytes of rows and the
// index file (the lengths are cut to what the input holds).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

#include "base/little_endian.h"
#include "tools/kdf/check.h"
#include "tools/kdf/kdf_store.h"
#include "tools/kdf/query_engine.h"
#include "tools/kdf/table_io.h"

namespace {

using namespace marlin;

// A scratch directory for the whole run, removed at its end.
struct Scratch {
  Scratch() {
    std::random_device rd;
    root = std::filesystem::temp_directory_path() / ("marlin-kdf-fuzz-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void put(const char* name, std::span<const uint8_t> bytes) const {
    std::ofstream(root / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string base() const { return (root / "F").string(); }
  std::filesystem::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static Scratch scratch;
  std::span<const uint8_t> in(data + 4, size - 4);
  const size_t catalog = std::min<size_t>(le16(data), in.size());
  const size_t rows = std::min<size_t>(size_t(le16(data + 2)) * 4, in.size() - catalog);
  scratch.put("F1.kdf", in.first(catalog));
  scratch.put("F2.kdf", in.subspan(catalog, rows));
  scratch.put("F3.kdf", in.subspan(catalog + rows));

  kdf::check_database(scratch.base());
  std::string why;
  auto store = kdf::Store::read(scratch.base(), &why);
  if (!store) return 0;
  const Settings settings = kdf::settings_of(*store);
  // A damaged catalog may claim many tables: a few are enough to reach
  // every reader.
  for (int t = 0; t < store->catalog.table_count() && t < 16; ++t) {
    kdf::table_csv(*store, t, settings, false, &why);
    kdf::QueryRequest request;
    request.base = scratch.base();
    request.table = name8_text(store->catalog.tables[size_t(t)].name);
    if (auto result = kdf::run_query(request, &why)) kdf::listing_text(*result);
  }
  return 0;
}
