#include "update/run/time_left.h"

#include <cmath>

#include "base/format.h"
#include "base/messages.h"

void AddRateSample(RecentRate& rate, uint64_t ms, int64_t bytes) {
  if (rate.samples.empty() || rate.samples.back().bytes != bytes) {
    rate.samples.push_back(RateSample{ms, bytes});
  }
  // The oldest stays while the next one is already at the window's start or before.
  while (rate.samples.size() > 1 && ms - rate.samples[1].ms >= kRateWindowMs) {
    rate.samples.pop_front();
  }
}

double RecentBytesPerSecond(const RecentRate& rate, uint64_t nowMs) {
  if (rate.samples.size() < 2) return 0;
  const RateSample& first = rate.samples.front();
  const RateSample& last = rate.samples.back();
  uint64_t span = last.ms - first.ms;
  if (span < 1000) return 0;
  const uint64_t usualGap = span / (rate.samples.size() - 1);
  if (nowMs > last.ms && nowMs - last.ms > 2 * usualGap) span = nowMs - first.ms;
  return static_cast<double>(last.bytes - first.bytes) * 1000.0 / static_cast<double>(span);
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

int64_t SteadySecondsLeft(int64_t shown, double estimate) {
  const int64_t rounded = RoundedSecondsLeft(estimate);
  if (shown <= 0 || rounded <= shown || rounded == 0) return rounded;
  return estimate > 1.1 * static_cast<double>(shown) ? rounded : shown;
}

std::u16string TimeLeftText(int64_t roundedSeconds) {
  if (roundedSeconds < 60) return FormatWide(LocalText(Text::SecondsLeft), roundedSeconds);
  const int64_t minutes = roundedSeconds / 60;
  if (minutes < 60) return FormatWide(LocalText(Text::MinutesLeft), minutes);
  if (minutes % 60 == 0) return FormatWide(LocalText(Text::HoursLeft), minutes / 60);
  return FormatWide(LocalText(Text::HoursMinutesLeft), minutes / 60, minutes % 60);
}
