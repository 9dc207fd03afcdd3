/*
 * Checks how a download's progress becomes a speed and a time-left text: rounding an estimate,
 * holding the shown value steady, wording it, and measuring the recent rate from samples. The rate
 * functions take the time as an argument, so the tests play through many seconds without waiting.
 * The wording depends on the process-wide UiLanguage.
 */
#include "update/run/time_left.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/messages.h"

namespace {

TEST(TimeLeftTest, RoundsInStepsThatGrowWithTheTime) {
  // Below a minute the time is rounded up to 10 s, so 10.5 gives 20. From there it goes to the
  // nearest step: 1 min up to 10 min, 5 min up to 1 h, 10 min up to 10 h, then 1 h. So 749 gives
  // 600 and 751 gives 900. Zero, negative and NaN input give 0.
  const struct {
    double seconds;
    int64_t rounded;
  } cases[] = {
      {0, 0},         {-3, 0},        {NAN, 0},       {0.2, 10},      {10, 10},
      {10.5, 20},     {41, 50},       {50, 50},       {55, 60},       {59.9, 60},
      {60, 60},       {89, 60},       {90, 120},      {599, 600},     {600, 600},
      {749, 600},     {751, 900},     {3449, 3300},   {3599, 3600},   {3600, 3600},
      {7799, 7800},   {7801, 7800},   {35999, 36000}, {37799, 36000}, {37801, 39600},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundedSecondsLeft(c.seconds), c.rounded) << c.seconds;
}

TEST(TimeLeftTest, ALongerTimeShowsOnlyWhenTheEstimateClearlyPassesTheShownOne) {
  // A shown value of 0 means that nothing is shown yet. Both 20.4 and 21.9 would round to 30, yet
  // 20 stays; 22.5 is far enough past it to switch. A shorter time is taken at once.
  const struct {
    int64_t shown;
    double estimate;
    int64_t next;
  } cases[] = {
      {0, 19.9, 20},     // the first
      {20, 20.4, 20},    // hovering at the edge of 20 and 30 s
      {20, 21.9, 20},    {20, 22.5, 30},  // clearly longer
      {30, 19.9, 20},    // shorter at once
      {600, 640, 600},   // 10 min against 11 min
      {300, 400, 420},   {3600, 3700, 3600}, {120, 0, 0},  // done
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SteadySecondsLeft(c.shown, c.estimate), c.next) << c.shown << " " << c.estimate;
  }
}

TEST(TimeLeftTest, TextsForEachStep) {
  UiLanguage = 0;
  const struct {
    int64_t seconds;
    const char16_t* text;
  } cases[] = {
      {40, u"40 s"},           {60, u"1 min"},           {720, u"12 min"},
      {3600, u"1 h"},    {7800, u"2 h 10 min"}, {50400, u"14 h"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
  UiLanguage = LanguageIndexForCode(u"de");
  EXPECT_EQ(TimeLeftText(7800), u"2 h 10 min");
  // Put back because the language is shared with the tests that run later in this process.
  UiLanguage = 0;
}

// A server that sends in bursts (a rate limit's buckets, a TCP window) at a
// known mean rate, sampled on the reporter's 150 ms tick.
TEST(TimeLeftTest, RecentSpeedOfBurstsIsTheirMeanRate) {
  const struct {
    double bytesPerSecond;
    uint64_t burstMs;
  } cases[] = {{800.0 * 1024, 150}, {100.0 * 1024, 500}, {5.0 * 1024 * 1024, 40},
               {300.0 * 1024, 600}, {60000, 1092} /* 64 KiB blocks at 60 KB/s */};
  for (const auto& c : cases) {
    RecentRate rate;
    for (uint64_t ms = 0; ms <= 20000; ms += 150) {
      // Counts only finished bursts, so the byte total stands still between them and then jumps.
      // At 800 KiB/s in bursts of 150 ms, each jump is 122880 bytes.
      const uint64_t bursts = ms / c.burstMs;
      const auto bytes =
          static_cast<int64_t>(c.bytesPerSecond * static_cast<double>(bursts * c.burstMs) / 1000);
      // The clock starts at 1000000 ms, so a speed that used the time itself instead of
      // differences would come out wrong.
      AddRateSample(rate, 1000000 + ms, bytes);
      const double speed = RecentBytesPerSecond(rate, 1000000 + ms);
      // In the first second no speed is given. From then until two bursts have passed the value is
      // left unchecked, as it may still be uneven.
      if (ms < 1000) {
        EXPECT_EQ(speed, 0) << ms;
      } else if (ms > 2 * c.burstMs) {
        EXPECT_NEAR(speed, c.bytesPerSecond, 0.15 * c.bytesPerSecond)
            << c.bytesPerSecond << " B/s in bursts of " << c.burstMs << " ms, at " << ms;
      }
    }
    // Limits the stored samples to about one per burst or per tick, whichever is slower, so a long
    // download doesn't make the list grow.
    EXPECT_LE(rate.samples.size(), kRateWindowMs / std::max<uint64_t>(c.burstMs, 150) + 2);
  }
}

TEST(TimeLeftTest, SpeedFollowsAChangeWithinTheWindowAndFallsToNothingOnAStall) {
  RecentRate rate;
  int64_t bytes = 0;
  uint64_t ms = 0;
  for (; ms < 10000; ms += 150, bytes += 150 * 1000) AddRateSample(rate, ms, bytes);  // 1 MB/s
  EXPECT_NEAR(RecentBytesPerSecond(rate, ms), 1e6, 1e4);
  // Runs one tick longer than the window, so that the samples of the fast phase have dropped out
  // before the speed is checked.
  for (const uint64_t end = ms + kRateWindowMs + 150; ms < end; ms += 150, bytes += 150 * 100) {
    AddRateSample(rate, ms, bytes);  // 100 KB/s
  }
  EXPECT_NEAR(RecentBytesPerSecond(rate, ms), 1e5, 1.5e4);
  // A stall shows at once as a falling speed, and as none once the window is past.
  for (const uint64_t end = ms + 1500; ms < end; ms += 150) AddRateSample(rate, ms, bytes);
  EXPECT_LT(RecentBytesPerSecond(rate, ms), 0.8e5);
  for (const uint64_t end = ms + kRateWindowMs; ms < end; ms += 150) {
    AddRateSample(rate, ms, bytes);
  }
  // Must be exactly 0: no bytes arrived within the whole window.
  EXPECT_EQ(RecentBytesPerSecond(rate, ms), 0);
}

}  // namespace
