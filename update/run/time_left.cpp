#include "update/run/time_left.h"

#include <cmath>

#include "base/format.h"
#include "base/messages.h"

void AddRateSample(RecentRate& rate, uint64_t ms, int64_t bytes) {
  rate.samples.push_back(RateSample{ms, bytes});
  // The oldest sample stays while the next one is already at the window's start or before.
  while (rate.samples.size() > 2 && ms - rate.samples[1].ms >= kRateWindowMs) {
    rate.samples.pop_front();
  }
}

double RecentBytesPerSecond(const RecentRate& rate) {
  if (rate.samples.size() < 2) return 0;
  const RateSample& first = rate.samples.front();
  const RateSample& last = rate.samples.back();
  if (last.ms - first.ms < 1000) return 0;
  const double bytes = static_cast<double>(last.bytes - first.bytes);
  return bytes > 0 ? bytes * 1000.0 / static_cast<double>(last.ms - first.ms) : 0;
}

namespace {

int64_t RoundTo(double value, int64_t step) {
  return static_cast<int64_t>(std::llround(value / static_cast<double>(step))) * step;
}

}  // namespace

int64_t RoundedSecondsLeft(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds < 60) {
    const int64_t up = static_cast<int64_t>(std::ceil(seconds / 10)) * 10;
    return up < 10 ? 10 : up;
  }
  if (seconds < 600) return RoundTo(seconds, 60);
  if (seconds < 3600) return RoundTo(seconds, 300);
  if (seconds < 36000) return RoundTo(seconds, 600);
  return RoundTo(seconds, 3600);
}

std::u16string TimeLeftText(int64_t roundedSeconds) {
  if (roundedSeconds < 60) return FormatWide(LocalText(Text::SecondsLeft), roundedSeconds);
  const int64_t minutes = roundedSeconds / 60;
  if (minutes < 60) return FormatWide(LocalText(Text::MinutesLeft), minutes);
  if (minutes % 60 == 0) return FormatWide(LocalText(Text::HoursLeft), minutes / 60);
  return FormatWide(LocalText(Text::HoursMinutesLeft), minutes / 60, minutes % 60);
}
