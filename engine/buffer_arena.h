#pragma once
// The engine's buffer arena: one block of the emulated memory from which
// every per-command buffer is carved (row windows of work cursors, index
// pages, sort lists, compiled conditions). Requests are rounded up to a
// multiple of 4. The low end grows upwards from the base, the high end grows
// downwards from the limit; a request fails when it would make them meet or
// touch (the arena is never filled to its last byte). Nothing is freed
// singly: callers save and restore a mark around a unit of work, and the end
// of every command empties the arena.
#include <cstdint>

#include "base/address_space.h"

namespace marlin {

class BufferArena {
 public:
  BufferArena() = default;
  // The arena over `size` bytes at segment `base_segment`, offset 0.
  BufferArena(uint16_t base_segment, uint32_t size) { attach(base_segment, size); }
  void attach(uint16_t base_segment, uint32_t size);
  bool attached() const { return size_ != 0; }

  // From the low end; fatal error 58 when it does not fit.
  FarPtr alloc(uint32_t size);
  // As alloc, but a null FarPtr when it does not fit.
  FarPtr try_alloc(uint32_t size);
  // From the high end; fatal error 58 when it does not fit.
  FarPtr alloc_top(uint32_t size);

  uint32_t mark() const { return low_; }
  void release(uint32_t mark) { if (mark <= low_) low_ = mark; }
  uint32_t mark_top() const { return high_; }
  void release_top(uint32_t mark) { if (mark >= high_ && mark <= size_) high_ = mark; }
  uint32_t free_bytes() const { return high_ - low_; }
  // Low mark 0, high end back at the limit.
  void reset() {
    low_ = 0;
    high_ = size_;
  }
  uint32_t size() const { return size_; }

 private:
  // Normalised so that the offset part is below 16.
  FarPtr address(uint32_t offset_in_arena) const;

  uint32_t base_linear_ = 0;
  uint32_t size_ = 0;
  uint32_t low_ = 0;
  uint32_t high_ = 0;
};

}  // namespace marlin
