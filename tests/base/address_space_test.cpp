/*
 * Pins down the segmented memory model: linear address is segment * 16 + offset, and blocks are
 * handed out in 16-byte paragraphs.
 */
#include "base/address_space.h"

#include <gtest/gtest.h>

namespace marlin {
namespace {

TEST(AddressSpace, LittleEndianAccessBySegmentAndOffset) {
  AddressSpace mem;
  mem.write32(FarPtr{0x3000, 0x0010}, 0x11223344);
  EXPECT_EQ(mem.read8(0x30010), 0x44);
  // 0x3001:0x0002 is linear 0x30012, the upper half of the value written at 0x30010.
  EXPECT_EQ(mem.read16(FarPtr{0x3001, 0x0002}), 0x1122);
}

TEST(AddressSpace, AccessBeyondTheLastAddressIsARunFailure) {
  AddressSpace mem;
  EXPECT_NO_THROW(mem.read8(FarPtr{0xFFFF, 0xFFFF}));
  // 0xFFFF:0xFFFF is linear 0x10FFEF, the last valid byte, so a word there runs one byte over.
  EXPECT_THROW(mem.read16(FarPtr{0xFFFF, 0xFFFF}), RunFailure);
  EXPECT_THROW(mem.bytes(0x10FF00, 0x100), RunFailure);
}

TEST(AddressSpace, OffsetArithmeticWrapsAtSixteenBits) {
  EXPECT_EQ(FarPtr({0x1000, 0xFFFE}).plus(3), (FarPtr{0x1000, 0x0001}));
  EXPECT_EQ(FarPtr::unpack(FarPtr{0x1234, 0x5678}.packed()), (FarPtr{0x1234, 0x5678}));
}

TEST(AddressSpace, FirstFitAllocationReusesFreedGaps) {
  AddressSpace mem;
  const uint32_t total = mem.largest_free_paragraphs();
  auto a = mem.allocate_paragraphs(100);
  auto b = mem.allocate_paragraphs(50);
  auto c = mem.allocate_paragraphs(10);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*b, *a + 100);
  mem.free(*b);
  EXPECT_EQ(*mem.allocate_paragraphs(20), *b);  // the gap of b, first fit
  EXPECT_EQ(*mem.allocate_paragraphs(40), *c + 10);  // 30 left in the gap: too small
  EXPECT_EQ(mem.free_paragraphs(), total - 170);
  EXPECT_FALSE(mem.allocate_paragraphs(total));
  // The tail starts 200 paragraphs in (100 + 50 + 10 + 40); the 30 left in b's gap count as free
  // but not towards the largest run.
  EXPECT_EQ(mem.largest_free_paragraphs(), total - (*c + 50 - AddressSpace::kFirstFreeSegment));
}

}  // namespace
}  // namespace marlin
