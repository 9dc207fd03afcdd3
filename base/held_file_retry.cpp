/*
 * Repeats a file operation, sleeping in between, while its error says another program holds the
 * file. After each failure the latest error sets a budget, and that budget with the time since the
 * first failure sets the next pause, where 0 means give up. The operation must leave its error in
 * plat::LastError(), which is read right after it fails.
 */
#include "base/held_file_retry.h"

#include "base/counted.h"
#include "base/game_links.h"
#include "base/log.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

constexpr uint32_t kFirstPauseMs = 25;
constexpr uint32_t kLongestPauseMs = 1000;

}  // namespace

uint32_t HeldRetryPauseMs(int retry, uint64_t elapsedMs, uint32_t budgetMs) {
  if (retry < 0 || elapsedMs >= budgetMs) return 0;
  uint32_t pause = kLongestPauseMs;
  if (retry < 6) pause = kFirstPauseMs << retry;  // 25 .. 800
  if (pause > kLongestPauseMs) pause = kLongestPauseMs;
  // Cannot wrap, as a spent budget has already returned. With 9900 of 10000 ms gone, the pause is
  // cut from 1000 to 100.
  const uint64_t left = budgetMs - elapsedMs;
  return left < pause ? static_cast<uint32_t>(left) : pause;
}

uint32_t HeldRetryBudgetMs(uint32_t code, const HeldRetryLimits& limits) {
  if (!plat::IsHeldError(code)) return 0;
  if (!plat::IsAccessDeniedError(code)) return limits.budgetMs;
  return limits.deniedBudgetMs < limits.budgetMs ? limits.deniedBudgetMs : limits.budgetMs;
}

bool RetryWhileHeld(const std::u16string& path, const std::function<bool()>& operation,
                    const HeldRetryLimits& limits) {
  if (operation()) return true;
  uint32_t code = plat::LastError();
  if (!plat::IsHeldError(code)) return false;
  const uint64_t start = plat::TickCount64();
  int retries = 0;
  bool done = false;
  for (;;) {
    // The budget follows the latest error: if a sharing error turns into access refused after 2000
    // ms, the default 1500 is already spent and the loop ends.
    const uint32_t pause =
        HeldRetryPauseMs(retries, plat::TickCount64() - start, HeldRetryBudgetMs(code, limits));
    // A launcher asked to close does not wait out the rest.
    if (pause == 0 || (limits.endsOnQuit && RunStopRequested())) break;
    plat::SleepMs(pause);
    ++retries;
    if (operation()) {
      done = true;
      break;
    }
    code = plat::LastError();
    if (!plat::IsHeldError(code)) break;
  }
  const unsigned long long waited = plat::TickCount64() - start;
  const std::u16string shown = RelativeToGameFolder(path);
  if (done) {
    LogWrite(u"%s was in use by another program: done after %s (%llu ms)", shown,
             CountedWide(retries, u"retry", u"retries"), waited);
  } else {
    LogWrite(u"%s was in use by another program: gave up after %s (%llu ms, error %lu)", shown,
             CountedWide(retries, u"retry", u"retries"), waited, static_cast<unsigned long>(code));
    // Logging may overwrite the last error, so the saved code is put back for the caller.
    plat::RestoreLastError(code);
  }
  return done;
}
