#pragma once
// A block of host memory that the operating system hands over zeroed (fresh
// anonymous pages): nothing is written to it at start, and a page that the
// run never touches costs no resident memory.
#include <cstddef>
#include <cstdint>

namespace marlin::platform {

class ZeroedMemory {
 public:
  // Throws std::bad_alloc when the system has no room.
  explicit ZeroedMemory(size_t bytes);
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_;
  size_t size_;
};

}  // namespace marlin::platform
