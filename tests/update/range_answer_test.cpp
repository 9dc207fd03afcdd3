// What a shorter answer to a request for several ranges leaves: the ranges
// whose bytes all came, and the part of a delta step they cover.
#include <gtest/gtest.h>

#include <vector>

#include "net/http_result.h"
#include "update/delta/delta_executor.h"
#include "update/fetch/range_answer.h"

namespace {

TEST(RangeAnswerTest, RangesReceivedCountsWholeRangesFromTheFirst) {
  const std::vector<RangeSpan> ranges = {{0, 9}, {100, 119}, {500, 500}};
  struct Case {
    int64_t received;
    size_t whole;
  } cases[] = {{0, 0}, {9, 0}, {10, 1}, {29, 1}, {30, 2}, {31, 3}, {40, 3}};
  for (const Case& c : cases) EXPECT_EQ(RangesReceived(ranges, c.received), c.whole) << c.received;
}

TEST(RangeAnswerTest, AnswersToSeveralRanges) {
  EXPECT_EQ(ReadRangeAnswer(kHttpSeveralRefused, 0, 100), RangeAnswer::OneRange);
  EXPECT_EQ(ReadRangeAnswer(kHttpOneRange, 0, 100), RangeAnswer::OneRange);
  EXPECT_EQ(ReadRangeAnswer(kHttpFewerParts, 40, 100), RangeAnswer::FewerParts);
  EXPECT_EQ(ReadRangeAnswer(416, 0, 100), RangeAnswer::Wrong);  // ranges past the end
  EXPECT_EQ(std::u16string(SeveralRangesAnswer(kHttpSeveralRefused)), u"status 416");
  EXPECT_EQ(std::u16string(SeveralRangesAnswer(200)), u"the whole file");
  EXPECT_EQ(std::u16string(SeveralRangesAnswer(kHttpOneRange)), u"one range");
}

TEST(RangeAnswerTest, FirstFetchesKeepTheCopiesBeforeThem) {
  // fetched 0-99, copied 100-199, fetched 200-299, copied 300-399, fetched 400-499
  const DeltaStep step{{{0, 100, -1}, {100, 100, 5000}, {200, 100, -1}, {300, 100, 6000},
                        {400, 100, -1}}};
  struct Case {
    size_t fetches;
    std::vector<int64_t> offsets;  // of the pieces kept
  } cases[] = {{1, {0, 100}}, {2, {0, 100, 200, 300}}, {3, {0, 100, 200, 300, 400}},
               {4, {0, 100, 200, 300, 400}}};
  for (const Case& c : cases) {
    std::vector<int64_t> offsets;
    for (const DeltaPiece& piece : FirstFetches(step, c.fetches).pieces)
      offsets.push_back(piece.offset);
    EXPECT_EQ(offsets, c.offsets) << c.fetches;
  }
}

}  // namespace
