// The run's record of its file servers' speed: which server a piece comes
// from, how the ranking follows the measured rates and failures, and the log
// lines it writes.
#include "update/fetch/source_speed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"

namespace {

constexpr int64_t kLarge = 1 << 20;   // a piece whose answer is measured
constexpr int64_t kSmall = 4 * 1024;  // one that tells nothing of a rate
constexpr double kMB = 1 << 20;

SourceSpeed ThreeServers() { return SourceSpeed({u"http://a", u"http://b", u"http://c"}); }

// Measures of a server: a piece delivered at the given rate (0: a failure).
struct Measure {
  size_t source;
  double megabytesPerSecond;
};

void Apply(SourceSpeed& speed, const std::vector<Measure>& measures) {
  for (const Measure& m : measures) {
    if (m.megabytesPerSecond <= 0) {
      speed.Failed(m.source);
    } else {
      speed.Delivered(m.source, kLarge, 1, kLarge, kLarge / (m.megabytesPerSecond * kMB));
    }
  }
}

std::vector<std::string> LinesStarting(const std::vector<std::string>& lines,
                                       const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(SourceSpeedTest, RankingFollowsMeasuredRatesWithAMarginAndFailures) {
  struct Case {
    const char* name;
    std::vector<Measure> measures;
    std::vector<size_t> ranking;
    std::vector<std::string> lines;  // "file servers by speed: " lines, in order
  };
  const Case cases[] = {
      {"a faster mirror moves to the top", {{0, 2}, {1, 8}, {2, 20}}, {2, 1, 0},
       {"file servers by speed: http://b 8.0 MB/s, http://a 2.0 MB/s, http://c not measured",
        "file servers by speed: http://c 20.0 MB/s, http://b 8.0 MB/s, http://a 2.0 MB/s"}},
      {"within a quarter the order stays", {{0, 10}, {1, 12}, {2, 12.4}}, {0, 1, 2}, {}},
      {"a measured server moves above one not measured", {{0, 2}, {2, 20}}, {2, 0, 1},
       {"file servers by speed: http://c 20.0 MB/s, http://a 2.0 MB/s, http://b not measured"}},
      {"a failure moves below every working server", {{0, 20}, {1, 8}, {2, 2}, {0, 0}},
       {1, 2, 0},
       {"file servers by speed: http://b 8.0 MB/s, http://c 2.0 MB/s, http://a failing"}},
      {"a success after the failure ranks by rate again",
       {{0, 20}, {1, 8}, {2, 2}, {0, 0}, {0, 20}}, {0, 1, 2},
       {"file servers by speed: http://b 8.0 MB/s, http://c 2.0 MB/s, http://a failing",
        "file servers by speed: http://a 20.0 MB/s, http://b 8.0 MB/s, http://c 2.0 MB/s"}},
      {"with every server failing, each sank below the working ones in turn",
       {{0, 0}, {1, 0}, {2, 0}}, {2, 1, 0},
       {"file servers by speed: http://b not measured, http://c not measured, http://a failing",
        "file servers by speed: http://c not measured, http://b failing, http://a failing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    SourceSpeed speed = ThreeServers();
    Apply(speed, c.measures);
    EXPECT_EQ(speed.Ranking(), c.ranking);
    EXPECT_EQ(LinesStarting(log.Lines(), "file servers by speed: "), c.lines);
  }
}

TEST(SourceSpeedTest, AnUnmeasuredServerGetsOneLargePieceAtATime) {
  SourceSpeed speed = ThreeServers();
  // Small pieces go to the first server alone: they would not measure a mirror;
  // nor does a huge one, which would wait long on a mirror that is slow.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(speed.Order(kSmall), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(speed.Order(int64_t{33} << 20), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(speed.Order(kLarge), (std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(speed.Order(kLarge), (std::vector<size_t>{2, 0, 1}));
  EXPECT_EQ(speed.Order(kLarge), (std::vector<size_t>{0, 1, 2}));  // both on their way
  speed.Abandoned(1);  // the piece was not the server's to fail: it is measured next
  EXPECT_EQ(speed.Order(kLarge).front(), 1u);
  speed.Delivered(1, kLarge, 1, kLarge, 0.05);
  speed.Delivered(2, kLarge, 1, kLarge, 0.5);
  // The first server, not measured yet, moves below them, and its piece still
  // on its way measures it.
  EXPECT_EQ(speed.Ranking(), (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(speed.Order(kLarge), (std::vector<size_t>{1, 2, 0}));
  speed.Abandoned(0);
  EXPECT_EQ(speed.Order(kLarge), (std::vector<size_t>{0, 1, 2}));
}

TEST(SourceSpeedTest, ASlowerServerIsMeasuredLessOftenTheSlowerItIs) {
  struct Case {
    double slowerRate;  // MB/s beside 20 MB/s
    int least, most;    // its pieces among 3200
  };
  const Case cases[] = {{20, 90, 110}, {2, 8, 12}, {0.2, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slowerRate);
    SourceSpeed speed({u"http://fast", u"http://slow"});
    speed.Delivered(0, kLarge, 1, kLarge, kLarge / (20 * kMB));
    speed.Delivered(1, kLarge, 1, kLarge, kLarge / (c.slowerRate * kMB));
    int slower = 0;
    for (int i = 0; i < 3200; ++i) {
      const size_t source = speed.Order(kLarge).front();
      const double rate = source == 0 ? 20 : c.slowerRate;
      speed.Delivered(source, kLarge, 1, kLarge, kLarge / (rate * kMB));
      if (source == 1) ++slower;
    }
    EXPECT_GE(slower, c.least);
    EXPECT_LE(slower, c.most);
  }
}

TEST(SourceSpeedTest, AFailingServerIsTriedAgainAfterAWaitThatDoubles) {
  SourceSpeed speed({u"http://a", u"http://b"});
  speed.Delivered(0, kLarge, 1, kLarge, 0.1);
  speed.Delivered(1, kLarge, 1, kLarge, 0.1);
  std::vector<int> retriedAt;
  int pick = 0;
  speed.Failed(0);
  while (retriedAt.size() < 3 && pick < 1000) {
    ++pick;
    const std::vector<size_t> order = speed.Order(kLarge);
    if (order.front() == 0) {
      retriedAt.push_back(pick);
      speed.Failed(0);
    } else {
      EXPECT_EQ(order, (std::vector<size_t>{1, 0}));  // still the fallback
      speed.Delivered(1, kLarge, 1, kLarge, 0.1);
    }
  }
  EXPECT_EQ(retriedAt, (std::vector<int>{16, 16 + 32, 16 + 32 + 64}));
}

TEST(SourceSpeedTest, TheLastLineGivesEachServersShareFilesAndRate) {
  struct Case {
    const char* name;
    std::vector<std::u16string> servers;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one server writes nothing", {u"http://a"}, {}},
      {"several servers", {u"http://a", u"http://b", u"http://c"},
       {"file servers: http://b 75% (3 files, 8.0 MB/s), http://a 25% (1 file, 2.0 MB/s, "
        "1 failure), http://c 0% (0 files, not measured, 2 failures)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceSpeed speed(c.servers);
    if (c.servers.size() == 3) {
      Apply(speed, {{0, 2}, {0, 0}, {2, 0}, {2, 0}, {1, 8}, {1, 8}, {1, 8}});
    } else {
      Apply(speed, {{0, 2}});
    }
    LogCapture log;
    speed.LogShares();
    EXPECT_EQ(LinesStarting(log.Lines(), "file servers"), c.lines);
  }
}

}  // namespace
