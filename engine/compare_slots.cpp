#include "engine/compare_slots.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"

namespace marlin {

namespace {

bool is_null(std::span<const uint8_t> s) {
  return s.size() >= 4 && le16(s.data()) == 0xFFFF && le16(s.data() + 2) == 0x7FFF;
}

template <class T>
int order(T a, T b) {
  return a == b ? kSlotsEqual : (a < b ? kFirstLess : kFirstGreater);
}

int reverse(int r) { return r == kFirstLess ? kFirstGreater : (r == kFirstGreater ? kFirstLess : r); }

// The text order: lower-case letters as their capitals, then the bytes as
// signed numbers. Stored biased by 128, so that unsigned order is that order.
constexpr std::array<uint8_t, 256> kTextRank = [] {
  std::array<uint8_t, 256> rank{};
  for (int c = 0; c < 256; ++c) {
    int folded = (c >= 'a' && c <= 'z') ? c - 32 : c;
    rank[size_t(c)] = uint8_t(int(int8_t(uint8_t(folded))) + 128);
  }
  return rank;
}();

// Equal bytes rank equally, so the common prefix is skipped a word at a
// time and, where two words differ, straight to their first differing byte
// (the lowest in memory is the lowest in value on a little-endian host).
// Bytes that differ but rank equally (a letter in either case) go on.
int compare_text_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  while (i < n) {
    if constexpr (std::endian::native == std::endian::little) {
      if (n - i >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x == y) {
          i += 8;
          continue;
        }
        i += size_t(std::countr_zero(x ^ y)) / 8;
      } else if (n - i >= 4) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        if (x == y) {
          i += 4;
          continue;
        }
        i += size_t(std::countr_zero(x ^ y)) / 8;
      }
    }
    uint8_t x = kTextRank[a[i]], y = kTextRank[b[i]];
    if (x != y) return x < y ? kFirstLess : kFirstGreater;
    ++i;
  }
  return kSlotsEqual;
}

}  // namespace

int CompareTextSlots(const uint8_t* a, const uint8_t* b, size_t n) {
  bool an = n >= 4 && le32(a) == 0x7FFFFFFFu, bn = n >= 4 && le32(b) == 0x7FFFFFFFu;
  if (an || bn) return an && bn ? kSlotsEqual : (an ? kFirstGreater : kFirstLess);
  return compare_text_bytes(a, b, n);
}

int CompareSlots(int16_t type, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int t = std::abs(int(type));
  bool an = is_null(a), bn = is_null(b);
  if (an || bn) return an && bn ? kSlotsEqual : (an ? kFirstGreater : kFirstLess);
  switch (t) {
    case 1:
    case 4:
    case 5:
      if (a.size() < 4 || b.size() < 4) return kSlotsEqual;
      return order(le32s(a.data()), le32s(b.data()));
    case 2: {
      if (a.size() < 4 || b.size() < 4) return kSlotsEqual;
      int32_t x = le32s(a.data()), y = le32s(b.data());
      int r = order(x, y);
      return (x < 0 && y < 0) ? reverse(r) : r;
    }
    case 7: {
      if (a.size() < 8 || b.size() < 8) return kSlotsEqual;
      int32_t xh = le32s(a.data() + 4), yh = le32s(b.data() + 4);
      bool both_negative = xh < 0 && yh < 0;
      int r = order(xh, yh);
      if (r == kSlotsEqual) {
        // The low words as unsigned numbers: their signed difference can
        // overflow. The lowest bit is the computed-value mark and is ignored.
        uint32_t xl = le32(a.data()) & ~1u, yl = le32(b.data()) & ~1u;
        r = order(xl, yl);
      }
      return both_negative ? reverse(r) : r;
    }
    case 6:
      if (a.size() < 8 || b.size() < 8) return kSlotsEqual;
      for (int w = 3; w >= 0; --w) {
        int r = order(le16s(a.data() + 2 * w), le16s(b.data() + 2 * w));
        if (r != kSlotsEqual) return r;
      }
      return kSlotsEqual;
    case 3:
      return compare_text_bytes(a.data(), b.data(), std::min(a.size(), b.size()));  // as CompareTextSlots
    case 8: {
      size_t n = std::min(a.size(), b.size());
      int r = compare_text_bytes(a.data(), b.data(), n);
      if (r != kSlotsEqual || a.size() == b.size()) return r;
      std::span<const uint8_t> rest = a.size() > n ? a.subspan(n) : b.subspan(n);
      bool significant = std::any_of(rest.begin(), rest.end(), [](uint8_t c) { return int8_t(c) > 32; });
      if (!significant) return kSlotsEqual;
      return a.size() > n ? kFirstGreater : kFirstLess;
    }
    default:
      return kSlotsEqual;
  }
}

}  // namespace marlin
