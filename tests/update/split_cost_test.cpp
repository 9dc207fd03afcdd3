#include "update/fetch/split_cost.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMiB = 1 << 20;
// 4 MB/s a connection and 1 ms: a round trip is 4,000 bytes, the smallest range 1 MiB.
const LinkCost kNear{4e6, 0.001};
// 4 MB/s and 100 ms: a round trip is 400,000 bytes, the smallest range 12.8 MB.
const LinkCost kFar{4e6, 0.1};

TEST(SplitCost, RangesFollowTheFileTheConnectionsAndTheRoundTrip) {
  struct Case {
    const char* name;
    int64_t size, whole;
    int connections;
    LinkCost link;
    int expectedConnections;
    int64_t ranges;
  } cases[] = {
      {"one connection", 96 * kMiB, 0, 1, kNear, 1, 0},
      {"below the least file", 8 * kMiB - 1, 0, 6, kNear, 1, 0},
      {"at the least file", 8 * kMiB, 0, 6, kNear, 6, 6},
      {"near: four ranges a connection", 96 * kMiB, 0, 6, kNear, 6, 24},
      {"far: ranges of at least 32 round trips", 96 * kMiB, 0, 6, kFar, 6, 6},
      {"far, smaller: fewer ranges than connections", 40 * kMiB, 0, 6, kFar, 3, 3},
      {"far, too small for two ranges", 20 * kMiB, 0, 6, kFar, 1, 0},
      {"compressed object a tenth: one stream", 96 * kMiB, 9 * kMiB, 6, kNear, 1, 0},
      {"compressed object a third: ranges", 96 * kMiB, 32 * kMiB, 6, kNear, 6, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SplitChoice got = ChooseSplit(c.size, c.whole, c.connections, c.link);
    EXPECT_EQ(got.connections, c.expectedConnections);
    if (c.expectedConnections <= 1) continue;
    EXPECT_EQ(got.ranges, c.ranges);
    // The ranges cover the file, the last one no longer than the others.
    EXPECT_GE(got.rangeBytes * got.ranges, c.size);
    EXPECT_LT(got.rangeBytes * (got.ranges - 1), c.size);
  }
}

TEST(SplitCost, TheBusiestConnectionTakesWholeRangesAndARoundTripEach) {
  // 10 ranges on 4 connections: 3 ranges on the busiest.
  EXPECT_EQ(SplitCost(10 * kMiB, kMiB, 4, kNear), 3 * kMiB + 3 * 4000);
  // Never more than the file, whatever the rounding.
  EXPECT_EQ(SplitCost(kMiB, 4 * kMiB, 6, kNear), kMiB + 4000);
  EXPECT_EQ(SplitCost(0, kMiB, 6, kNear), 0);
}

}  // namespace
