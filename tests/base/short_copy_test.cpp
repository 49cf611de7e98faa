#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "base/short_copy.h"

namespace marlin {
namespace {

TEST(CopyShort, CopiesExactlyNBytesForEveryLength) {
  std::vector<uint8_t> in(24);
  std::iota(in.begin(), in.end(), uint8_t(1));
  for (size_t n = 0; n <= 20; ++n) {
    std::vector<uint8_t> out(24, 0xEE), want(24, 0xEE);
    copy_short(out.data() + 1, in.data() + 2, n);
    std::copy_n(in.begin() + 2, n, want.begin() + 1);
    EXPECT_EQ(out, want) << n;  // nothing outside the n bytes is touched
  }
}

// Every length in every overlap, the target before and after the source.
TEST(MoveShort, MovesOverlappingBytesAsMemmoveDoes) {
  for (size_t n = 0; n <= 20; ++n) {
    for (int shift = -5; shift <= 5; ++shift) {
      std::vector<uint8_t> got(32), want(32);
      std::iota(got.begin(), got.end(), uint8_t(1));
      want = got;
      move_short(got.data() + 6 + shift, got.data() + 6, n);
      std::memmove(want.data() + 6 + shift, want.data() + 6, n);
      EXPECT_EQ(got, want) << n << " bytes moved by " << shift;
    }
  }
}

}  // namespace
}  // namespace marlin
