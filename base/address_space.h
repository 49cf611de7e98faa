#pragma once
// The emulated real-mode memory. Everything the interpreter can reach (code
// blocks, constants, temporaries, variables, compiled conditions, the text
// screen) lives in this one byte array and is addressed by segment:offset.
//
// Invariants:
//  - The array spans every address a segment:offset pair can form
//    (0 .. 0xFFFF:0xFFFF = 0x10FFEF); every access is bounds-checked, so a
//    damaged code file can end a run (RunFailure) but never touch host memory.
//  - Conventional memory is the first 640 KiB. The paragraph allocator hands
//    out blocks of it above the area that stands for the system and the
//    program image, first fit, in the manner of DOS memory blocks.
//  - The text screen is the 4000 bytes at 0xB800:0 (0xB000:0 monochrome).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "base/little_endian.h"
#include "platform/zeroed_memory.h"

namespace marlin {

// A segment:offset reference. Packed into 32 bits the way a far pointer lies
// in memory: offset in the low word, segment in the high word.
struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;

  constexpr uint32_t linear() const { return uint32_t(seg) * 16u + off; }
  constexpr uint32_t packed() const { return (uint32_t(seg) << 16) | off; }
  static constexpr FarPtr unpack(uint32_t v) { return FarPtr{uint16_t(v >> 16), uint16_t(v)}; }
  // Offset arithmetic wraps at 16 bits, as it does on the processor.
  constexpr FarPtr plus(int delta) const { return FarPtr{seg, uint16_t(off + delta)}; }
  constexpr bool operator==(const FarPtr&) const = default;
  constexpr bool is_null() const { return seg == 0 && off == 0; }
};

class AddressSpace {
 public:
  static constexpr uint32_t kSize = 0x10FFF0;            // FFFF:FFFF + 1
  static constexpr uint32_t kConventionalEnd = 0xA0000;  // 640 KiB
  // Paragraphs below this stand for DOS and the program image: never allocated.
  static constexpr uint16_t kFirstFreeSegment = 0x2000;
  static constexpr uint16_t kEndSegment = 0xA000;
  static constexpr uint16_t kColourVideoSegment = 0xB800;
  static constexpr uint16_t kMonoVideoSegment = 0xB000;

  AddressSpace();

  // Bounds-checked access by linear address.
  uint8_t read8(uint32_t lin) const { check(lin, 1); return mem_[lin]; }
  uint16_t read16(uint32_t lin) const { check(lin, 2); return le16(&mem_[lin]); }
  uint32_t read32(uint32_t lin) const { check(lin, 4); return le32(&mem_[lin]); }
  void write8(uint32_t lin, uint8_t v) { check(lin, 1); mem_[lin] = v; }
  void write16(uint32_t lin, uint16_t v) { check(lin, 2); put_le16(&mem_[lin], v); }
  void write32(uint32_t lin, uint32_t v) { check(lin, 4); put_le32(&mem_[lin], v); }

  // The same by segment:offset (the linear address of seg:off, no wrap).
  uint8_t read8(FarPtr p) const { return read8(p.linear()); }
  uint16_t read16(FarPtr p) const { return read16(p.linear()); }
  uint32_t read32(FarPtr p) const { return read32(p.linear()); }
  void write8(FarPtr p, uint8_t v) { write8(p.linear(), v); }
  void write16(FarPtr p, uint16_t v) { write16(p.linear(), v); }
  void write32(FarPtr p, uint32_t v) { write32(p.linear(), v); }

  // A checked view of n bytes: valid until the next allocation call only in
  // the sense that the bytes may be rewritten; the storage itself never moves.
  std::span<uint8_t> bytes(uint32_t lin, uint32_t n) { check(lin, n); return {&mem_[lin], n}; }
  std::span<const uint8_t> bytes(uint32_t lin, uint32_t n) const { check(lin, n); return {&mem_[lin], n}; }
  std::span<uint8_t> bytes(FarPtr p, uint32_t n) { return bytes(p.linear(), n); }
  std::span<const uint8_t> bytes(FarPtr p, uint32_t n) const { return bytes(p.linear(), n); }

  // Inline: every store of a Value and every block read copies through them.
  void copy_in(uint32_t lin, std::span<const uint8_t> src) {
    check(lin, uint32_t(src.size()));
    if (!src.empty()) std::memmove(&mem_[lin], src.data(), src.size());
  }
  void copy_out(uint32_t lin, std::span<uint8_t> dst) const {
    check(lin, uint32_t(dst.size()));
    if (!dst.empty()) std::memmove(dst.data(), &mem_[lin], dst.size());
  }
  void move(uint32_t dst, uint32_t src, uint32_t n);  // overlapping allowed
  void fill(uint32_t lin, uint32_t n, uint8_t v);

  // Paragraph allocator over conventional memory (first fit). Returns the
  // segment of the block, or nothing when no free block is large enough.
  std::optional<uint16_t> allocate_paragraphs(uint32_t paragraphs);
  std::optional<uint16_t> allocate_bytes(uint32_t bytes) { return allocate_paragraphs((bytes + 15) / 16); }
  // Frees the block that starts at seg; any other segment is ignored.
  void free(uint16_t seg);
  // Size in paragraphs of the largest free block.
  uint32_t largest_free_paragraphs() const;
  uint32_t free_paragraphs() const;

 private:
  void check(uint32_t lin, uint32_t n) const {
    if (lin > kSize || n > kSize - lin) fault(lin);
  }
  [[noreturn]] static void fault(uint32_t lin);

  // Zeroed by the operating system, not by a pass over its megabyte.
  platform::ZeroedMemory storage_;
  uint8_t* const mem_;
  std::map<uint16_t, uint32_t> blocks_;  // segment -> paragraphs, allocated only
};

}  // namespace marlin
