#include <gtest/gtest.h>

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

}  // namespace
}  // namespace marlin
