#pragma once
// Little-endian field access over plain byte buffers. Every fixed layout of the
// system (descriptor, message records, database pages) is read and written
// field by field with these, never by casting bytes to structs.
#include <cstdint>
#include <cstring>

namespace marlin {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
inline int16_t le16s(const uint8_t* p) { return int16_t(le16(p)); }
inline int32_t le32s(const uint8_t* p) { return int32_t(le32(p)); }

inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Four byte stores, which the compiler merges into one; a loop it does not
// always merge.
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_le64(uint8_t* p, uint64_t v) {
  put_le32(p, uint32_t(v));
  put_le32(p + 4, uint32_t(v >> 32));
}

inline float le_float(const uint8_t* p) {
  uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline double le_double(const uint8_t* p) {
  uint64_t bits = le64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline void put_le_float(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_le32(p, bits);
}
inline void put_le_double(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  put_le64(p, bits);
}

}  // namespace marlin
