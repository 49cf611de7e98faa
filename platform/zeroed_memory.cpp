/*
 * Maps fresh private pages on construction and unmaps the same address and length on destruction,
 * so the object owns the mapping.
 */
#include "platform/zeroed_memory.h"

#include <sys/mman.h>

#include <new>

namespace marlin::platform {

ZeroedMemory::ZeroedMemory(size_t bytes) : size_(bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null. A length of 0 fails too and so throws.
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
}

ZeroedMemory::~ZeroedMemory() { munmap(data_, size_); }

}  // namespace marlin::platform
