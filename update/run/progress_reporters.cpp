#include "update/run/progress_reporters.h"

#include "base/format.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/status_board.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kTickMs = 150;
constexpr uint32_t kWakeMs = 10;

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
  int64_t divisor = total < 1 ? 1 : total;
  return static_cast<int32_t>(done * 1000 / divisor);
}

std::u16string CheckStatusText(int64_t checked, int64_t total) {
  return FormatWide(LocalText(Text::CheckingFiles), FormatSize(checked), FormatSize(total));
}

std::u16string DownloadStatusText(int64_t downloaded, int64_t planBytes, double speed) {
  std::u16string text =
      FormatWide(LocalText(Text::Downloading), FormatSize(downloaded), FormatSize(planBytes));
  if (speed > 0) text += u"  (" + FormatSize(static_cast<int64_t>(speed)) + u"/s)";
  return text;
}

void RunCheckReporter(const std::atomic<int64_t>& checked, int64_t total) {
  for (;;) {
    if (checked.load() >= total || RunStopRequested()) return;
    int32_t progress = PerMille(checked.load(), total);
    SetStatus(CheckStatusText(checked.load(), total), progress);
    SleepOneTick([&] { return checked.load() >= total; });
  }
}

void RunDownloadReporter(const std::atomic<bool>& finished, const std::atomic<int64_t>& downloaded,
                         const std::atomic<int64_t>& reused, int64_t planBytes) {
  const uint64_t start = plat::TickCount64();
  if (finished.load()) return;
  while (!RunStopRequested()) {
    double elapsed = static_cast<double>(plat::TickCount64() - start) / 1000.0;
    double speed =
        elapsed > 0.5 ? static_cast<double>(downloaded.load() - reused.load()) / elapsed : 0.0;
    int32_t progress = PerMille(downloaded.load(), planBytes);
    SetStatus(DownloadStatusText(downloaded.load(), planBytes, speed), progress);
    SleepOneTick([&] { return finished.load(); });
    if (finished.load()) return;
  }
}
