/*
 * Serves reads from a byte vector, clipped at its end; reads past the end are counted too.
 */
#include "base/byte_source.h"

#include <algorithm>

namespace marlin {

uint32_t MemoryByteSource::read_at(uint32_t offset, std::span<uint8_t> out) {
  ++reads_;
  if (offset >= bytes_.size()) return 0;
  const size_t n = std::min(out.size(), bytes_.size() - offset);
  std::copy_n(bytes_.begin() + offset, n, out.begin());
  return uint32_t(n);
}

}  // namespace marlin
