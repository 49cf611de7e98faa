// Any bytes as an index file: every anchor page and type is scanned in both
// directions, with and without bounds, and looked up by key. Each scan and
// lookup ends (delivered rows or a damaged index) within the bounds the
// readers promise, without reading outside the file.
//
// Input: a byte selecting the type, a 16-bit anchor page, four bytes of a
// key, then the index file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/little_endian.h"
#include "engine/index/index_lookup.h"
#include "engine/index/index_scan.h"

namespace {

using namespace marlin;

void scan(const IndexFile& file, int32_t anchor, int16_t type, IndexDirection d, const IndexRange& r) {
  IndexCursor c;
  open_index_scan(file, anchor, type, c, d, r);
  // A sound tree of this file delivers at most one row per element and leaf
  // entry; a damaged one may repeat rows, but never beyond the chain and
  // node budgets.
  const int64_t limit = int64_t(file.page_count() + 5) * (index_page::kMaxEntries + 1) * 64 + 64;
  int64_t delivered = 0;
  while (std::optional<int32_t> at = next_index_row(c)) {
    if (*at <= 0) std::abort();
    if (++delivered > limit) std::abort();
  }
  if (next_index_row(c)) std::abort();  // an ended scan stays ended
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const int16_t type = int16_t(1 + data[0] % 7);
  const int32_t anchor = le16(data + 1);
  const IndexKey key = le32(data + 3);
  MemoryByteSource bytes(std::vector<uint8_t>(data + 7, data + size));
  IndexFile file(bytes, int32_t((size - 7) / index_page::kPageBytes));
  for (auto d : {IndexDirection::kAscending, IndexDirection::kDescending}) {
    scan(file, anchor, type, d, IndexRange::whole());
    scan(file, anchor, type, d, IndexRange::between(key, key ^ 0x00FF00FFu, data[0] & 1, data[0] & 2));
  }
  IndexLookup lookup;
  lookup.open(file, anchor, type);
  std::vector<int32_t> rows;
  lookup.rows_of(key, rows);
  lookup.rows_of(kNullKey, rows);
  if (rows.size() > size_t(file.page_count()) * 2 * 64 + 2) std::abort();
  return 0;
}
