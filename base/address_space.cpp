/*
 * Implements the bulk operations and the paragraph allocator of the emulated memory. Only
 * allocated blocks are recorded, in a map ordered by segment, and free space is worked out from
 * the gaps between them.
 */
#include "base/address_space.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace marlin {

AddressSpace::AddressSpace() : storage_(kSize), mem_(storage_.data()) {}

void AddressSpace::fault(uint32_t lin) {
  char text[96];
  std::snprintf(text, sizeof text, "memory reference outside the address space (linear %06X)", lin);
  throw RunFailure(text);
}

void AddressSpace::move(uint32_t dst, uint32_t src, uint32_t n) {
  check(dst, n);
  check(src, n);
  if (n) std::memmove(&mem_[dst], &mem_[src], n);
}

void AddressSpace::fill(uint32_t lin, uint32_t n, uint8_t v) {
  check(lin, n);
  if (n) std::memset(&mem_[lin], v, n);
}

std::optional<uint16_t> AddressSpace::allocate_paragraphs(uint32_t paragraphs) {
  // A block of size zero would share its segment with the next one and lose its map entry to it.
  if (paragraphs == 0) paragraphs = 1;
  uint32_t candidate = kFirstFreeSegment;
  for (const auto& [seg, size] : blocks_) {
    // With blocks at 2000h (10h long) and 2020h, a request for 10h fits at 2010h, while 11h moves
    // on past the second block.
    if (seg >= candidate + paragraphs) break;  // the gap before this block fits
    candidate = std::max<uint32_t>(candidate, seg + size);
  }
  if (candidate + paragraphs > kEndSegment) return std::nullopt;
  blocks_[uint16_t(candidate)] = paragraphs;
  return uint16_t(candidate);
}

void AddressSpace::free(uint16_t seg) { blocks_.erase(seg); }

uint32_t AddressSpace::largest_free_paragraphs() const {
  uint32_t largest = 0;
  uint32_t cursor = kFirstFreeSegment;
  for (const auto& [seg, size] : blocks_) {
    if (seg > cursor) largest = std::max(largest, seg - cursor);
    cursor = std::max<uint32_t>(cursor, seg + size);
  }
  return std::max(largest, kEndSegment - cursor);
}

// The total over all gaps, so a single request of this size can still fail.
uint32_t AddressSpace::free_paragraphs() const {
  uint32_t used = 0;
  for (const auto& [seg, size] : blocks_) used += size;
  return (kEndSegment - kFirstFreeSegment) - used;
}

}  // namespace marlin
