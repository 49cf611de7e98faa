#include "engine/buffer_arena.h"

#include "base/errors.h"
#include "core/control_flow.h"

namespace marlin {

namespace {
uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }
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
