/*
 * Both cursors are byte offsets from the base, and address turns one into a segment and offset
 * only when a buffer is handed out. Until attach has set a size, both cursors are 0 and every
 * request fails.
 */
#include "engine/buffer_arena.h"

#include "base/errors.h"
#include "core/control_flow.h"

namespace marlin {

namespace {
// In 64 bits: a request near 4 GB must not round to a few bytes.
uint64_t round4(uint32_t n) { return (uint64_t(n) + 3u) & ~uint64_t(3); }
}  // namespace

void BufferArena::attach(uint16_t base_segment, uint32_t size) {
  base_linear_ = uint32_t(base_segment) * 16u;
  size_ = size & ~3u;
  reset();
}

FarPtr BufferArena::address(uint32_t offset_in_arena) const {
  uint32_t lin = base_linear_ + offset_in_arena;
  return FarPtr{uint16_t(lin >> 4), uint16_t(lin & 15u)};
}

FarPtr BufferArena::try_alloc(uint32_t size) {
  uint64_t n = round4(size);
  // With low_ 0 and high_ 16, a request for 13 rounds to 16 and fails, while 12 leaves a gap of 4.
  if (uint64_t(low_) + n >= high_) return FarPtr{};
  FarPtr p = address(low_);
  low_ += uint32_t(n);
  return p;
}

FarPtr BufferArena::alloc(uint32_t size) {
  FarPtr p = try_alloc(size);
  if (p.is_null()) throw FatalError(fatal::kMemoryExhausted);
  return p;
}

FarPtr BufferArena::alloc_top(uint32_t size) {
  uint64_t n = round4(size);
  if (uint64_t(low_) + n >= high_) throw FatalError(fatal::kMemoryExhausted);
  high_ -= uint32_t(n);
  return address(high_);
}

}  // namespace marlin
