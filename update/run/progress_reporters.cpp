/*
 * Turns byte counters that other threads advance into the status text and bar of the check and
 * download phases. Each reporter loops: load the counters, set the status, sleep a tick in short
 * steps. The reporters only read the counters, and end on their own once the phase is over or the
 * run is told to stop.
 */
#include "update/run/progress_reporters.h"

#include "base/format.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "update/run/time_left.h"

namespace {

constexpr uint32_t kTickMs = 150;
constexpr uint32_t kWakeMs = 10;
// The speed and the time left change on the screen at most this often.
constexpr uint64_t kFiguresEveryMs = 1000;

// Sleeps one tick, cut short when the phase ends or QuitRequested is set, so
// that joining a reporter never waits out its tick.
template <typename Ended>
void SleepOneTick(Ended ended) {
  for (uint32_t slept = 0; slept < kTickMs && !ended() && !RunStopRequested(); slept += kWakeMs) {
    plat::SleepMs(kWakeMs);
  }
}

}  // namespace

int32_t PerMille(int64_t done, int64_t total) {
  // A total of 0 would divide by zero. The result is not capped: 1 of 3 gives 333, but a done
  // above total gives more than 1000.
  int64_t divisor = total < 1 ? 1 : total;
  return static_cast<int32_t>(done * 1000 / divisor);
}

std::u16string CheckStatusText(int64_t checked, int64_t total) {
  return FormatWide(LocalText(Text::CheckingFiles), FormatSize(checked), FormatSize(total));
}

std::u16string CheckStatusText(int64_t files, int64_t fileTotal, int64_t checked, int64_t total) {
  return FormatWide(LocalText(Text::CheckingFilesCount), files, fileTotal, FormatSize(checked),
                    FormatSize(total));
}

std::u16string DownloadStatusText(int64_t downloaded, int64_t planBytes, double speed,
                                  int64_t secondsLeft, int64_t freeBytes) {
  // The order of the cases matters: a speed without a time left falls through to the plain text
  // with the speed added, and free room is told only while there is no speed.
  if (speed > 0 && secondsLeft > 0) {
    return FormatWide(LocalText(Text::DownloadingTimeLeft), FormatSize(downloaded),
                      FormatSize(planBytes), FormatSize(static_cast<int64_t>(speed)),
                      TimeLeftText(secondsLeft));
  }
  if (speed <= 0 && freeBytes >= 0) {
    return FormatWide(LocalText(Text::DownloadingRoom), FormatSize(downloaded),
                      FormatSize(planBytes), FormatSize(freeBytes));
  }
  std::u16string text =
      FormatWide(LocalText(Text::Downloading), FormatSize(downloaded), FormatSize(planBytes));
  if (speed > 0) text += u"  (" + FormatSize(static_cast<int64_t>(speed)) + u"/s)";
  return text;
}

void RunCheckReporter(const std::atomic<int64_t>& checked, int64_t total,
                      const std::atomic<int64_t>* files, int64_t fileTotal) {
  for (;;) {
    const int64_t bytes = checked.load();
    // The same loaded value serves the test and the text, so a text never shows the full total,
    // and a total of 0 returns without setting one.
    if (bytes >= total || RunStopRequested()) return;
    SetStatus(files ? CheckStatusText(files->load(), fileTotal, bytes, total)
                    : CheckStatusText(bytes, total),
              PerMille(bytes, total));
    SleepOneTick([&] { return checked.load() >= total; });
  }
}

void RunDownloadReporter(const std::atomic<bool>& finished, const std::atomic<int64_t>& downloaded,
                         const std::atomic<int64_t>& reused, int64_t planBytes,
                         int64_t freeBytes) {
  if (finished.load()) return;
  RecentRate rate;
  uint64_t figuresAt = 0;
  double speed = 0;
  int64_t secondsLeft = 0;
  while (!RunStopRequested()) {
    const uint64_t now = plat::TickCount64();
    const int64_t done = downloaded.load();
    // Reused bytes are taken out of the rate but not out of done: 80 MB written with 30 MB reused
    // counts as 50 MB fetched.
    AddRateSample(rate, now, done - reused.load());
    if (now - figuresAt >= kFiguresEveryMs) {
      const double recent = RecentBytesPerSecond(rate, now);
      // The once-a-second wait starts only when there is a speed to show. Until then figuresAt
      // stays put and every tick tries again, so the first speed appears without delay. A speed
      // that falls to 0 is stamped as well.
      if (recent > 0 || speed > 0) figuresAt = now;
      if (recent > 0) freeBytes = -1;  // told before the speed only: the drive fills meanwhile
      speed = recent;
      // The previous answer goes in with the new estimate: 50,000,000 bytes left at 5,000,000 a
      // second hands over 10 seconds.
      secondsLeft =
          speed > 0 ? SteadySecondsLeft(secondsLeft, static_cast<double>(planBytes - done) / speed)
                    : 0;
    }
    SetStatus(DownloadStatusText(done, planBytes, speed, secondsLeft, freeBytes),
              PerMille(done, planBytes));
    SleepOneTick([&] { return finished.load(); });
    // Tested right after the sleep, so that no further text is set once the end has been seen.
    if (finished.load()) return;
  }
}
