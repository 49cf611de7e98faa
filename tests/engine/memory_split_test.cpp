/*
 * Pins down how free memory is divided between the cache and the code pool. The first test checks
 * the arithmetic on plain numbers, the second that measuring changes nothing, and the third runs
 * the split on a real address space, after the startup buffers are taken, and once with too little
 * left.
 */
#include "engine/memory_split.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace marlin {
namespace {

TEST(MemorySplit, CacheAndPoolFromTheSpareMemory) {
  // The spare is free - reserve - main - 65200. In the first case that is 500000 - 42000 - 6928 -
  // 65200 = 385872: 51000 of it tops up a 64000-byte cache, and the rest joins main in the pool.
  struct Case {
    uint32_t free;
    uint32_t reserve;
    uint16_t main;
    uint32_t cache;
    uint32_t pool;
  } cases[] = {
      {500000, 42000, 6928, 51000 + 64000, 385872 - 51000 + 6928},  // plenty: the pool takes the rest
      {500000, 42000, 0, 64000 + 64000, 0},                         // bound layout: no pool
      {42000 + 6928 + 65200 + 100, 42000, 6928, 64100, 6928},       // a little spare: all to the cache
      {65200 + 101, 0, 0, 64104, 0},                                // the cache rounds up to 4
  };
  for (const Case& c : cases) {
    auto m = plan_memory_split(c.free, c.reserve, c.main);
    ASSERT_TRUE(m.has_value()) << c.free;
    EXPECT_EQ(m->cache_bytes, c.cache) << c.free;
    EXPECT_EQ(m->code_pool_size, c.pool) << c.free;
  }
  EXPECT_FALSE(plan_memory_split(42000 + 6928 + 65200, 42000, 6928).has_value());  // spare 0
  // Free is below the reserve here, where an unsigned subtraction would wrap to a huge spare.
  EXPECT_FALSE(plan_memory_split(1000, 42000, 0).has_value());
}

TEST(MemorySplit, MeasurementGivesEverythingBack) {
  AddressSpace mem;
  auto hole = mem.allocate_bytes(100000);  // something already in use
  ASSERT_TRUE(hole);
  uint32_t before = mem.free_paragraphs();
  uint32_t measured = measure_free_memory(mem);
  EXPECT_EQ(mem.free_paragraphs(), before);
  EXPECT_LE(measured, before * 16);
  EXPECT_GT(measured, before * 16 - 16 * 20);  // at most a paragraph lost per halving step
}

TEST(MemorySplit, EngineTakesItsCacheOrFailsWithFatalError58) {
  AddressSpace mem;
  EngineMemory engine(mem);
  engine.allocate_startup_buffers();
  uint32_t before = mem.free_paragraphs();
  uint32_t pool = engine.split_memory(42000, 6928);
  EXPECT_EQ(pool, engine.split().code_pool_size);
  EXPECT_NE(engine.cache_segment(), 0);
  EXPECT_EQ(mem.free_paragraphs(), before - (engine.cache_bytes() + 15) / 16);

  AddressSpace small;
  // Leaves about 100000 bytes, less than the 42000 + 6928 + 65200 = 114128 the split needs before
  // any spare.
  ASSERT_TRUE(small.allocate_bytes(small.free_paragraphs() * 16 - 100000));
  EngineMemory starved(small);
  try {
    starved.split_memory(42000, 6928);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 58);
  }
}

}  // namespace
}  // namespace marlin
