// What a session learns of its server's ranges from one answer: the rules
// alone, from heads as the servers send them (nginx, S3, Varnish, lighttpd, a
// server without ranges).
#include "net/range_dialect.h"

#include <gtest/gtest.h>

#include "net/http_result.h"

namespace {

// Gives LearnRangeDialect the ranges asked for, the head of one answer and the transfer's result,
// and checks the two things a dialect keeps: whether the server refuses ranges and how many it
// takes in one request. The table starts each row from a fresh dialect, while the test of fewer
// parts carries one through several calls, where the limit may only fall.
const std::vector<RangeSpan> kOne = {{100, 199}};
// The last byte asked for is 999, so 1000 is the smallest content that holds them all; the 416
// rows turn on this.
const std::vector<RangeSpan> kSeveral = {{0, 9}, {100, 199}, {900, 999}};

AnswerHead Head(int status, std::u16string acceptRanges, std::u16string contentRange = u"") {
  AnswerHead head;
  head.status = status;
  head.acceptRanges = std::move(acceptRanges);
  head.contentRange = std::move(contentRange);
  return head;
}

}  // namespace

TEST(RangeDialect, LearntFromOneAnswer) {
  struct Case {
    const char* name;
    std::vector<RangeSpan> asked;
    AnswerHead head;
    // Can differ from the head's status: a 206 head with kHttpOneRange brings the limit down to 1,
    // while with the result 206 it changes nothing.
    int result;
    bool refuses;
    size_t most;
  } cases[] = {
      {"several answered as asked", kSeveral, Head(206, u""), 206, false, kMostRangesPerRequest},
      {"one answered as asked", kOne, Head(206, u"bytes"), 206, false, kMostRangesPerRequest},
      {"a plain GET that says bytes", {}, Head(200, u"bytes"), 200, false, kMostRangesPerRequest},
      {"a plain GET that says nothing", {}, Head(200, u""), 200, false, kMostRangesPerRequest},
      {"a plain GET that says none", {}, Head(200, u"none"), 200, true, kMostRangesPerRequest},
      {"several answered whole by a server of ranges (S3)", kSeveral, Head(200, u"bytes"), 200,
       false, 1},
      {"several answered whole, no Accept-Ranges", kSeveral, Head(200, u""), 200, true,
       kMostRangesPerRequest},
      {"one answered whole, no Accept-Ranges", kOne, Head(200, u""), 200, true,
       kMostRangesPerRequest},
      {"one answered whole by a server of ranges", kOne, Head(200, u"bytes"), 200, false,
       kMostRangesPerRequest},
      {"several answered with one range", kSeveral, Head(206, u"bytes"), kHttpOneRange, false, 1},
      {"several answered with a 416 (Varnish)", kSeveral, Head(416, u"bytes", u"bytes */1000"),
       kHttpSeveralRefused, false, 1},
      {"a 416 to ranges past the end", kSeveral, Head(416, u"bytes", u"bytes */500"), 416, false,
       kMostRangesPerRequest},
      {"a broken transfer", kSeveral, Head(206, u"bytes"), kHttpTransportFailure, false,
       kMostRangesPerRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeDialect dialect;
    LearnRangeDialect(&dialect, c.asked, c.head, c.result);
    EXPECT_EQ(dialect.refusesRanges, c.refuses);
    EXPECT_EQ(dialect.mostRanges, c.most);
  }
}

TEST(RangeDialect, FewerPartsOnlyLower) {
  RangeDialect dialect;
  TakeFewerParts(&dialect, 10);
  EXPECT_EQ(dialect.mostRanges, 10u);
  TakeFewerParts(&dialect, 20);
  // Neither this nor the call before changes the limit: 20 is not lower than 10, and 0 is not
  // taken as a count.
  TakeFewerParts(&dialect, 0);
  EXPECT_EQ(dialect.mostRanges, 10u);
  LearnRangeDialect(&dialect, kSeveral, Head(416, u"bytes", u"bytes */1000"), kHttpSeveralRefused);
  EXPECT_EQ(dialect.mostRanges, 1u);
  TakeFewerParts(&dialect, 5);
  EXPECT_EQ(dialect.mostRanges, 1u);
}

TEST(RangeDialect, RangesWithinAnswer) {
  EXPECT_TRUE(RangesWithinAnswer(kSeveral, u"bytes */1000"));
  EXPECT_FALSE(RangesWithinAnswer(kSeveral, u"bytes */999"));
  // The range from 900 starts inside 950 bytes but ends outside, and a range has to fit whole.
  EXPECT_FALSE(RangesWithinAnswer(kSeveral, u"bytes */950"));
  // With no size given, or a star in its place, nothing shows a range to be outside, so the answer
  // is true.
  EXPECT_TRUE(RangesWithinAnswer(kSeveral, u""));
  EXPECT_TRUE(RangesWithinAnswer(kSeveral, u"bytes */*"));
}
