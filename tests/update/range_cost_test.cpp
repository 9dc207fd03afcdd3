/*
 * Checks the arithmetic that chooses between fetching unneeded bytes and sending more requests. A
 * round trip is turned into the bytes the link could have carried in that time, so gaps, requests
 * and whole downloads compare in one unit. The same measure decides which ranges and delta pieces
 * are merged, and whether a delta is worth it against the whole file.
 */
#include "update/fetch/range_cost.h"

#include <gtest/gtest.h>

#include "update/delta/delta_download.h"

namespace {

// 1 MB/s and 10 ms: a gap under 10,000 bytes is cheaper to fetch than to skip.
const LinkCost kLink{1e6, 0.01};

// Gaps run from the end of one range to the start of the next. In "small gap" that is 9000 - 100 =
// 8900 bytes, under 10,000, so one range of 9100 results; 10200 - 100 = 10100 is over and stays.
// The chain has gaps of 4999 and 3999, which join, and then 40999, which does not.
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
  // A round trip is 10,000 bytes of this link.
  EXPECT_EQ(FetchCost(1000000, 1, 6, kLink), 1010000);
  // Requests go out in rounds of one per connection, rounded up: 12 over 6 connections take 2
  // round trips, 13 take 3.
  EXPECT_EQ(FetchCost(0, 12, 6, kLink), 20000);
  EXPECT_EQ(FetchCost(0, 13, 6, kLink), 30000);
  EXPECT_EQ(FetchCost(0, 3, 1, kLink), 30000);
}

TEST(RangeCost, ARangeInARequestOfManyCostsItsShareOfTheRoundTrip) {
  struct Case {
    int64_t gap;
    int rangesPerRequest;
    bool merged;
  } cases[] = {
      {9999, 1, true},   {10001, 1, false},
      // 50 ranges a request: 200 bytes of the round trip and 100 of a part's headers.
      {299, 50, true},   {301, 50, false},
      {0, 50, true},     {9999, 0, true},  // no ranges a request counts as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    EXPECT_EQ(WorthMerging(c.gap, kLink, c.rangesPerRequest), c.merged);
  }
  // The gap is 4990 bytes: dearer than the 300 a range costs among 50 in a request, cheaper than
  // the 10,000 of a request of its own.
  EXPECT_EQ(MergeRanges({{0, 10}, {5000, 10}}, kLink, 50).size(), 2u);
  EXPECT_EQ(MergeRanges({{0, 10}, {5000, 10}}, kLink, 1).size(), 1u);
}

// A rate is taken only from enough bytes: 100000 in a millisecond would give 1e8 bytes per second,
// yet the default rate stays while the measured answer time is used. In "both", 1048576 bytes in
// 0.5 s give 2097152.
TEST(RangeCost, TheMeasuredLinkOrTheDefaults) {
  struct Case {
    const char* name;
    double answer;
    int64_t bytes;
    double seconds;
    LinkCost link;
  } cases[] = {
      {"nothing seen", 0, 0, 0, LinkCost{}},
      {"an answer alone", 0.002, 0, 0, LinkCost{12.5e6, 0.002}},
      {"too few bytes for a rate", 0.002, 100000, 0.001, LinkCost{12.5e6, 0.002}},
      {"both", 0.1, 1 << 20, 0.5, LinkCost{2097152, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinkCost link = MeasuredLink(c.answer, c.bytes, c.seconds);
    EXPECT_DOUBLE_EQ(link.bytesPerSecond, c.link.bytesPerSecond);
    EXPECT_DOUBLE_EQ(link.roundTripSeconds, c.link.roundTripSeconds);
  }
}

// With one connection, 500 requests cost 5,000,000 bytes of waiting, so the delta comes to
// 5,100,000 and loses. The equal case shows that the whole download is charged a round trip as
// well, and that a tie goes to the delta.
TEST(RangeCost, WholeDownloadWhenTheDeltaTakesLonger) {
  struct Case {
    const char* name;
    int64_t deltaBytes, deltaRequests, wholeBytes;
    bool whole;
  } cases[] = {
      {"few bytes in one request", 100000, 1, 5000000, false},
      {"many requests cost more than the bytes saved", 100000, 500, 5000000, true},
      {"a compressed whole smaller than the ranges", 3000000, 1, 500000, true},
      {"equal time keeps the delta", 1000000, 1, 1000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WholeIsFaster(c.deltaBytes, c.deltaRequests, 1, c.wholeBytes, kLink), c.whole);
  }
}

// Copied stretches between fetched ones become fetched where that is cheaper,
// and the requests are counted as they will be sent.
TEST(RangeCost, DeltaPiecesMergedAndCounted) {
  // An old offset of -1 marks a fetched piece. With one range a request the 5000 copied bytes cost
  // less than a round trip, so the first three pieces become one fetch of 5200. With 50 the
  // break-even is 300 bytes and the plan stays. The last two copies touch in the new file but come
  // from different places in the old one, so they are not joined.
  const std::vector<DeltaPiece> planned = {
      {0, 100, -1},         // fetched
      {100, 5000, 0},       // copied: a gap cheaper than a request
      {5100, 100, -1},      // fetched
      {5200, 50000, 5000},  // copied: dearer
      {55200, 100, -1},     // fetched
      {55300, 4000, 60000}, {59300, 1000, 1000},  // copied: two stretches of the old copy
  };
  struct Case {
    int rangesPerRequest;
    std::vector<DeltaPiece> merged;
    int64_t requests, multiRequests;
  } cases[] = {
      {1, {{0, 5200, -1}, {5200, 50000, 5000}, {55200, 100, -1}, {55300, 4000, 60000},
           {59300, 1000, 1000}}, 2, 1},
      {50, planned, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rangesPerRequest);
    const std::vector<DeltaPiece> got = MergeDeltaPieces(planned, kLink, c.rangesPerRequest);
    ASSERT_EQ(got.size(), c.merged.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].offset, c.merged[i].offset);
      EXPECT_EQ(got[i].length, c.merged[i].length);
      EXPECT_EQ(got[i].oldOffset, c.merged[i].oldOffset);
    }
    EXPECT_EQ(DeltaRequests(got, false), c.requests);
    EXPECT_EQ(DeltaRequests(got, true), c.multiRequests);
  }
  std::vector<DeltaPiece> many;
  // Copied pieces lie between the fetched ones, so no two fetches are neighbours. The 101 fetches
  // need three requests at 50 ranges each (50, 50 and 1), or 101 at one range each.
  for (int64_t i = 0; i < 101; ++i) {
    many.push_back({i * 2000, 1000, -1});
    many.push_back({i * 2000 + 1000, 1000, i * 2000});
  }
  EXPECT_EQ(DeltaRequests(many, true), 3);
  EXPECT_EQ(DeltaRequests(many, false), 101);
}

}  // namespace
