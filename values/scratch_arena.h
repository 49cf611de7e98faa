#pragma once
// The stack of temporaries that expression services create their results in.
// One block of the address space used strictly in stack order:
//   - a temporary is laid out at `top` as its TypeCode word, then (TEXT and
//     NOTE) the length word, the characters and a fill byte of 0 for an odd
//     length; its reference is the address just after the TypeCode word;
//   - at most kMaxLive temporaries are live; the 128th, or one that would
//     reach the end of the block, is fatal error 2 even when releasing would
//     have made room;
//   - only the most recent temporary can be released; releasing anything
//     else (a constant, a variable's value, an older temporary) does nothing.
// Each interpreter depth saves state() in its call frame and restores it when
// it ends or unwinds, which frees every temporary of that depth at once.
#include <array>
#include <bit>
#include <cstdint>

#include "base/address_space.h"
#include "base/little_endian.h"
#include "base/short_copy.h"
#include "values/type_code.h"

namespace marlin {

struct ArenaState {
  uint16_t top = 0;    // offset of the first free byte in the block
  uint16_t count = 0;  // live temporaries
  constexpr bool operator==(const ArenaState&) const = default;
};

class ScratchArena {
 public:
  static constexpr int kMaxLive = 127;

  explicit ScratchArena(AddressSpace& mem) : mem_(mem), raw_(mem.bytes(0u, AddressSpace::kSize).data()) {}
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  // Takes a block of `size` bytes (at most 0xFFF0) from the paragraph
  // allocator. False when conventional memory has no block that large. Any
  // earlier block is freed first.
  bool allocate(uint32_t size);
  bool allocated() const { return size_ != 0; }

  // Reserves a temporary of type t whose payload takes payload_bytes (texts:
  // the length word plus the characters, rounded up to even) and writes t.
  // Returns the reference; the caller fills the payload.
  FarPtr reserve(TypeCode t, uint32_t payload_bytes) {
    if (payload_bytes > 0xFFFF) arena_full();
    const Claim c = claim(2 + ((payload_bytes + 1) & ~1u));
    put_le16(c.at, t);
    return c.ref;
  }

  // A TEXT or NOTE temporary of the n characters at `chars`, laid out as
  // reserve lays it out. The characters may lie anywhere, the block's free
  // part included (a released operand's): they are moved into place before
  // the words in front of them are written. Refused as reserve refuses; the
  // block holds at most 0xFFF0 bytes, so that refuses every text longer than
  // a length word can say too.
  FarPtr place_text(TypeCode t, const uint8_t* chars, size_t n) {
    const Claim c = claim(2 + ((2 + n + 1) & ~size_t(1)));
    move_short(c.at + 4, chars, n);
    put_le16(c.at, t);
    put_le16(c.at + 2, uint16_t(n));
    if (n & 1) c.at[4 + n] = 0;
    return c.ref;
  }

  // A temporary of a fixed-size type whose payload is the n (even) bytes at
  // `payload`, which may lie anywhere, as for place_text.
  FarPtr place_fixed(TypeCode t, const uint8_t* payload, uint32_t n) {
    const Claim c = claim(2 + n);
    move_short(c.at + 2, payload, n);
    put_le16(c.at, t);
    return c.ref;
  }

  // The release rule. True when the temporary was released.
  bool release(FarPtr ref) {
    if (count_ == 0 || recent_[count_ - 1] != ref.packed()) return false;
    top_ = uint16_t(ref.off - 2);
    --count_;
    return true;
  }

  ArenaState state() const { return {top_, count_}; }
  // Puts back a state saved earlier. A state that is not one this arena could
  // have had (beyond the block or beyond kMaxLive) is ignored.
  void restore(ArenaState s) {
    if (s.top > size_ || s.count > kMaxLive) return;
    top_ = s.top;
    count_ = s.count;
  }

  uint16_t count() const { return count_; }
  uint16_t used_bytes() const { return top_; }
  uint32_t size() const { return size_; }
  uint16_t segment() const { return seg_; }
  // Reference of live temporary i (0 = oldest).
  FarPtr recent(int i) const { return FarPtr::unpack(recent_.at(size_t(i))); }
  // True when ref lies inside the block.
  bool contains(FarPtr ref) const;

 private:
  // The next temporary, of `needed` bytes at top: where its TypeCode word
  // goes, and its reference. A temporary that would reach the end of the
  // block is refused, as is the 128th live one; there is no compaction and no
  // second chance. Past the test the whole temporary lies inside the block,
  // which lies inside memory. The temporary is recorded before any of its
  // bytes is written, so that those writes make nothing here be read again.
  struct Claim {
    uint8_t* at;
    FarPtr ref;
  };
  Claim claim(size_t needed) {
    const uint16_t top = top_, count = count_;
    if (count >= kMaxLive || top + needed >= size_) arena_full();
    const FarPtr ref{seg_, uint16_t(top + 2)};
    recent_[count] = ref.packed();
    count_ = uint16_t(count + 1);
    top_ = uint16_t(top + needed);
    return {raw_ + ref.linear() - 2, ref};
  }
  [[noreturn]] static void arena_full();

  AddressSpace& mem_;
  uint8_t* const raw_;  // the address space's bytes, which never move
  uint16_t seg_ = 0;
  uint32_t size_ = 0;
  uint16_t top_ = 0;
  uint16_t count_ = 0;
  // The references' bytes as they are, for one comparison each.
  std::array<uint32_t, kMaxLive> recent_{};
};

}  // namespace marlin
