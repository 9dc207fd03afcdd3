// The download's speed over its last seconds and the time left at that
// speed, rounded as people read a time: in steps that grow with it, so that
// the text changes seldom and never by a figure nobody would say.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// How far back the speed looks.
constexpr uint64_t kRateWindowMs = 5000;

struct RateSample {
  uint64_t ms = 0;     // a monotonic clock
  int64_t bytes = 0;   // counted so far
};

// The counts of the last kRateWindowMs at which the count changed, and the
// one just before them. A download counts its bytes in blocks (64 KiB and
// more) that may take over a second each on a slow line, so the speed is
// measured from one block's arrival to another's, not from tick to tick.
struct RecentRate {
  std::deque<RateSample> samples;
};

// Notes the count at time ms (not before the last call) when it changed, and
// forgets what the window no longer needs.
void AddRateSample(RecentRate& rate, uint64_t ms, int64_t bytes);

// Bytes per second between the oldest kept change and the newest; 0 until
// they lie a second apart. When no bytes came for longer than twice the
// usual gap between changes, the time since the oldest change counts
// instead, so that a slowing or stalled download shows it at once.
double RecentBytesPerSecond(const RecentRate& rate, uint64_t nowMs);

// The seconds left rounded to the step of their size: up to a minute in 10 s
// (up), up to 10 min in whole minutes, up to an hour in 5 min, up to 10 h in
// 10 min, beyond in whole hours. 0 for nothing left; at least 10.
int64_t RoundedSecondsLeft(double seconds);

// The rounded time to show next, given the one shown (0: none yet) and the
// new estimate in seconds: a longer time only when the estimate passes the
// shown one by more than a tenth, so that an estimate hovering at a step's
// edge does not make the text jump back and forth.
int64_t SteadySecondsLeft(int64_t shown, double estimate);

// The rounded time in the current language: "40 s", "12 min", "2 h 10 min",
// "14 h".
std::u16string TimeLeftText(int64_t roundedSeconds);
