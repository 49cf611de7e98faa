#pragma once
// memcpy for the short copies of slots (a few to sixteen bytes) made once per
// row: fixed-size moves that overlap instead of a call of the general copy.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace marlin {

inline void copy_short(uint8_t* out, const uint8_t* in, size_t n) {
  if (n > 16) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

}  // namespace marlin
