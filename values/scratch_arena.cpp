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

FarPtr ScratchArena::reserve(TypeCode t, uint32_t payload_bytes) {
  uint32_t needed = 2 + ((payload_bytes + 1) & ~1u);
  // A temporary that would reach the end of the block is refused, as is the
  // 128th live one; there is no compaction and no second chance.
  if (count_ >= kMaxLive || payload_bytes > 0xFFFF || uint32_t(top_) + needed >= size_) throw FatalError(2);
  FarPtr at{seg_, top_};
  mem_.write16(at, t);
  FarPtr ref = at.plus(2);
  recent_[count_++] = ref;
  top_ = uint16_t(top_ + needed);
  return ref;
}

bool ScratchArena::release(FarPtr ref) {
  if (count_ == 0 || !(recent_[count_ - 1] == ref)) return false;
  top_ = uint16_t(ref.off - 2);
  --count_;
  return true;
}

void ScratchArena::restore(ArenaState s) {
  if (s.top > size_ || s.count > kMaxLive) return;
  top_ = s.top;
  count_ = s.count;
}

bool ScratchArena::contains(FarPtr ref) const { return size_ != 0 && ref.seg == seg_ && ref.off < size_; }

}  // namespace marlin
