#pragma once
// The in-memory sort of fixed-size records: an iterative quicksort with an
// explicit stack of at most 50 ranges. The pivot of a range [lo, hi] is the
// record at lo + k div ((k mod 16) + 1), k = hi - lo, which spreads the
// choice without a random source and avoids the worst case on presorted
// input. Each partition gathers the whole run of records equal to the pivot
// in the middle, so equal keys never recurse; the larger remaining part is
// pushed and the smaller handled first, which bounds the stack by log2(n).
// Ranges of 2 or 3 records are ordered by direct exchanges.
#include <cstdint>
#include <functional>

#include "engine/sort/sort_keys.h"

namespace marlin {

inline constexpr int kSortStackRanges = 50;
inline constexpr int kPopsPerAbortCheck = 51;

// Sorts `count` records of keys.record_size bytes at `records`. `spare` holds
// one record (a temporary while the sorted order is put in place).
// `abort_check` is called every 51 pops; when it says the user stopped, the
// sort stops, the records stay as they were and the result is false.
bool sort_records(uint8_t* records, uint32_t count, const SortKeys& keys, uint8_t* spare,
                  const std::function<bool()>& abort_check);

}  // namespace marlin
