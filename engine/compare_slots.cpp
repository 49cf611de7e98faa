/*
 * Ranks two raw slot values without decoding them: nulls are settled first, then the type code
 * picks a comparison of integers, bit patterns, 16-bit words or text. Results are the three
 * kSlots/kFirst codes, not a signed difference, so callers must not test for a negative value. An
 * unknown type code yields kSlotsEqual.
 */
#include "engine/compare_slots.h"

#include <algorithm>
#include <cstdlib>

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

}  // namespace

int compare_slots(int16_t type, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int t = std::abs(int(type));
  bool an = is_null(a), bn = is_null(b);
  // Must precede the switch: in the 8-byte types the marker fills the low half, which the
  // comparisons below reach last.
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
      // Negative bit patterns grow with magnitude: 0xBF800000 is below 0xC0000000 as an integer,
      // so two negatives turn kFirstLess into kFirstGreater.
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
      // The word at offset 6 is the most significant, so the walk runs downwards and the first
      // difference decides.
      for (int w = 3; w >= 0; --w) {
        int r = order(le16s(a.data() + 2 * w), le16s(b.data() + 2 * w));
        if (r != kSlotsEqual) return r;
      }
      return kSlotsEqual;
    case 3:
      return compare_text_bytes(a.data(), b.data(), std::min(a.size(), b.size()));  // as compare_text_slots
    case 8: {
      size_t n = std::min(a.size(), b.size());
      int r = compare_text_bytes(a.data(), b.data(), n);
      if (r != kSlotsEqual || a.size() == b.size()) return r;
      std::span<const uint8_t> rest = a.size() > n ? a.subspan(n) : b.subspan(n);
      // Bytes from 0x80 up are negative here and count as little as blanks: "AB" equals "AB  " but
      // is less than "AB C".
      bool significant = std::any_of(rest.begin(), rest.end(), [](uint8_t c) { return int8_t(c) > 32; });
      if (!significant) return kSlotsEqual;
      return a.size() > n ? kFirstGreater : kFirstLess;
    }
    default:
      return kSlotsEqual;
  }
}

}  // namespace marlin
