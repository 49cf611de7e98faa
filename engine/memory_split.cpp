/*
 * Measures the free memory, divides it between the database cache and the code pool, and owns the
 * resulting blocks. The scan-slot buffers are taken before measuring, so the plan counts only what
 * remains after them.
 */
#include "engine/memory_split.h"

#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "core/control_flow.h"

namespace marlin {

uint32_t measure_free_memory(AddressSpace& memory) {
  std::vector<uint16_t> taken;
  uint32_t total = 0;
  // A size that succeeds is tried again and only a refusal halves it. The blocks stay taken until
  // the loop ends, or the same memory would be counted twice.
  for (uint32_t size = 512000; size >= 1;) {
    auto seg = memory.allocate_bytes(size);
    if (seg) {
      taken.push_back(*seg);
      total += size;
    } else {
      size /= 2;
    }
  }
  for (uint16_t seg : taken) memory.free(seg);
  return total;
}

std::optional<MemorySplit> plan_memory_split(uint32_t free_bytes, uint32_t reserve, uint16_t main_length) {
  MemorySplit m;
  m.free_bytes = free_bytes;
  // Signed 64-bit arithmetic lets a shortage come out negative instead of wrapping to a huge
  // spare.
  m.spare = int64_t(free_bytes) - int64_t(reserve) - int64_t(main_length) - 65200;
  if (m.spare <= 0) return std::nullopt;
  uint32_t spare = uint32_t(m.spare);
  uint32_t cache;
  if (main_length == 0) {
    cache = std::min<uint32_t>(spare, 64000) + 64000;
    m.code_pool_size = 0;
  } else {
    uint32_t share = std::min<uint32_t>(spare, 51000);
    cache = share + 64000;
    // With main_length 20000 and spare 60000, share is 51000, the cache 115000 and the pool 29000.
    m.code_pool_size = spare - share + main_length;
  }
  m.cache_bytes = (cache + 3) & ~uint32_t(3);
  return m;
}

EngineMemory::~EngineMemory() {
  if (cache_segment_ != 0) memory_.free(cache_segment_);
  for (uint16_t seg : slot_segments_) memory_.free(seg);
}

void EngineMemory::allocate_startup_buffers() {
  if (has_startup_buffers()) return;
  auto take = [&](uint32_t bytes) {
    auto seg = memory_.allocate_bytes(bytes);
    if (!seg) throw FatalError(fatal::kMemoryExhausted);
    // Noted at once, so the destructor can free it.
    slot_segments_.push_back(*seg);
    return FarPtr{*seg, 0};
  };
  for (ScanSlotMemory& s : slots_) {
    s.cursor = take(kCursorSlotBytes);
    s.row_window = take(5120);
    s.code_area = take(kConditionCodeBytes);
    s.clause_area = take(kClauseBytes);
    s.index_area = take(kIndexConditionBytes);
  }
}

uint32_t EngineMemory::split_memory(uint32_t reserve, uint16_t main_length) {
  allocate_startup_buffers();
  auto plan = plan_memory_split(measure_free_memory(memory_), reserve, main_length);
  if (!plan) throw FatalError(fatal::kMemoryExhausted);
  auto seg = memory_.allocate_bytes(plan->cache_bytes);
  if (!seg) throw FatalError(fatal::kMemoryExhausted);
  // The old cache goes only after the new one is secured.
  if (cache_segment_ != 0) memory_.free(cache_segment_);
  cache_segment_ = *seg;
  split_ = *plan;
  return split_.code_pool_size;
}

}  // namespace marlin
