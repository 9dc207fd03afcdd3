#include "update/range_cost.h"

#include <gtest/gtest.h>

namespace {

// 1 MB/s and 10 ms: a gap under 10,000 bytes is cheaper to fetch than to skip.
const LinkCost kLink{1e6, 0.01};

TEST(RangeCost, GapsCheaperThanARoundTripAreMerged) {
  struct Case {
    const char* name;
    std::vector<ByteRange> wanted;
    std::vector<ByteRange> merged;
  } cases[] = {
      {"nothing", {}, {}},
      {"touching", {{0, 10}, {10, 5}}, {{0, 15}}},
      {"small gap", {{0, 100}, {9000, 100}}, {{0, 9100}}},
      {"gap of more than a round trip is kept", {{0, 100}, {10200, 100}}, {{0, 100}, {10200, 100}}},
      {"empty ranges are dropped", {{0, 0}, {50, 10}, {70, 0}}, {{50, 10}}},
      {"a chain joins into one", {{0, 1}, {5000, 1}, {9000, 1}, {50000, 1}}, {{0, 9001}, {50000, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ByteRange> got = MergeRanges(c.wanted, kLink);
    ASSERT_EQ(got.size(), c.merged.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].offset, c.merged[i].offset);
      EXPECT_EQ(got[i].length, c.merged[i].length);
    }
  }
}

TEST(RangeCost, RequestsWaitARoundTripEachPerConnection) {
  EXPECT_DOUBLE_EQ(FetchSeconds(1000000, 1, 6, kLink), 1.01);
  EXPECT_DOUBLE_EQ(FetchSeconds(0, 12, 6, kLink), 0.02);
  EXPECT_DOUBLE_EQ(FetchSeconds(0, 13, 6, kLink), 0.03);
  EXPECT_DOUBLE_EQ(FetchSeconds(0, 3, 1, kLink), 0.03);
}

}  // namespace
