#pragma once
// The memory split of start-up: how much conventional memory is still free
// once the run-time tables are in place, how much of it the database
// engine's cache takes, and what is left for the code pool.
//
//   free  = what can still be allocated, measured by taking blocks of 512000
//           bytes, halving the request on each refusal down to 1 byte, and
//           giving them all back;
//   spare = free - reserve - main-block length - 65200;
//   spare <= 0                : fatal error 58 (there is no expanded memory
//                               here to hold the cache window instead);
//   main-block length 0       : cache = min(spare, 64000) + 64000, pool 0;
//   otherwise                 : cache = min(spare, 51000) + 64000,
//                               pool  = spare - min(spare, 51000) + main length.
// The cache is rounded up to a multiple of 4 and allocated at once (fatal
// error 58 when that fails); the caller gets the code-pool size.
#include <array>
#include <cstdint>
#include <vector>
#include <optional>

#include "base/address_space.h"
#include "core/startup.h"

namespace marlin {

struct MemorySplit {
  uint32_t free_bytes = 0;
  int64_t spare = 0;
  uint32_t cache_bytes = 0;     // rounded up to a multiple of 4
  uint32_t code_pool_size = 0;  // before start-up adds its 32 bytes
};

// The free-memory measurement over the paragraph allocator; nothing stays
// allocated afterwards.
uint32_t measure_free_memory(AddressSpace& memory);

// The arithmetic of the split; nothing when the spare memory is 0 or less.
std::optional<MemorySplit> plan_memory_split(uint32_t free_bytes, uint32_t reserve, uint16_t main_length);

// The fixed buffers of one of the engine's three scan slots, taken before the
// split: the cursor's list window, its row window and the work areas of its
// condition (code, clause, index condition).
struct ScanSlotMemory {
  FarPtr cursor;        // 4222 bytes; the list window is its first 4106
  FarPtr row_window;    // 5120 bytes
  FarPtr code_area;     // 2002 bytes
  FarPtr clause_area;   // 22 bytes
  FarPtr index_area;    // 10 bytes
};
inline constexpr uint32_t kCursorSlotBytes = 4222;
inline constexpr uint32_t kConditionCodeBytes = 2002;
inline constexpr uint32_t kClauseBytes = 22;
inline constexpr uint32_t kIndexConditionBytes = 10;

// The engine's start-up share: the fixed scan-slot buffers, then the
// measurement, the split and the cache block on which the buffer arena is
// built.
class EngineMemory final : public EngineMemorySetup {
 public:
  explicit EngineMemory(AddressSpace& memory) : memory_(memory) {}
  ~EngineMemory() override;
  EngineMemory(const EngineMemory&) = delete;
  EngineMemory& operator=(const EngineMemory&) = delete;

  // Takes the scan-slot buffers (once) and then splits what is left.
  uint32_t split_memory(uint32_t reserve, uint16_t main_length) override;
  // The scan-slot buffers alone (split_memory calls it first); fatal error 58
  // when they do not fit.
  void allocate_startup_buffers();
  bool has_startup_buffers() const { return !slot_segments_.empty(); }
  const ScanSlotMemory& slot(int i) const { return slots_[size_t(i)]; }

  const MemorySplit& split() const { return split_; }
  uint16_t cache_segment() const { return cache_segment_; }  // 0 before the split
  uint32_t cache_bytes() const { return split_.cache_bytes; }

 private:
  AddressSpace& memory_;
  MemorySplit split_{};
  uint16_t cache_segment_ = 0;
  std::array<ScanSlotMemory, 3> slots_{};
  std::vector<uint16_t> slot_segments_;
};

}  // namespace marlin
