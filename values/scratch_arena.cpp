/*
 * Replaces the arena's block and holds its failure and range tests; a refused size or failed
 * allocation leaves the arena without a block, the earlier one already freed.
 */
#include "values/scratch_arena.h"

#include "base/errors.h"

namespace marlin {

bool ScratchArena::allocate(uint32_t size) {
  if (size_ != 0) mem_.free(seg_);
  size_ = 0;
  top_ = count_ = 0;
  if (size == 0 || size > 0xFFF0) return false;
  auto seg = mem_.allocate_bytes(size);
  if (!seg) return false;
  seg_ = *seg;
  size_ = size;
  return true;
}

void ScratchArena::arena_full() { throw FatalError(2); }

bool ScratchArena::contains(FarPtr ref) const { return size_ != 0 && ref.seg == seg_ && ref.off < size_; }

}  // namespace marlin
