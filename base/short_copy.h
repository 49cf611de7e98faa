#pragma once
// memcpy and memmove for the short copies of slots and temporaries (a few to
// sixteen bytes) made once per row or per instruction: fixed-size moves that
// overlap instead of a call of the general copy.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace marlin {
namespace short_copy_detail {

// At most sixteen bytes; every byte is read before any is written, so the
// two ranges may overlap.
inline void up_to_16(uint8_t* out, const uint8_t* in, size_t n) {
  if (n >= 8) {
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
  } else if (n != 0) {
    // One to three bytes: the first, the middle and the last.
    const uint8_t first = in[0], middle = in[n / 2], last = in[n - 1];
    out[0] = first;
    out[n / 2] = middle;
    out[n - 1] = last;
  }
}

}  // namespace short_copy_detail

inline void copy_short(uint8_t* out, const uint8_t* in, size_t n) {
  if (n > 16) {
    std::memcpy(out, in, n);
  } else {
    short_copy_detail::up_to_16(out, in, n);
  }
}

// The same where the source may overlap the target.
inline void move_short(uint8_t* out, const uint8_t* in, size_t n) {
  if (n > 16) {
    std::memmove(out, in, n);
  } else {
    short_copy_detail::up_to_16(out, in, n);
  }
}

}  // namespace marlin
