#include "update/run/run_limit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/format.h"
#include "base/log.h"
#include "base/thread_work.h"
#include "core/status_board.h"

LimitedRunEnd RunWithinLimit(int64_t seconds, const std::function<bool()>& run) {
  LimitedRunEnd end;
  if (seconds <= 0) {
    end.ok = run();
    return end;
  }
  std::mutex lock;
  std::condition_variable changed;
  bool runEnded = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  RunBeside(
      [&] {
        end.ok = run();
        std::lock_guard<std::mutex> hold(lock);
        runEnded = true;
        changed.notify_all();
      },
      [&] {
        std::unique_lock<std::mutex> hold(lock);
        // Waits of an hour at most: a timed wait of months is beyond some
        // thread libraries' timeouts.
        for (;;) {
          if (runEnded) return;
          const auto now = std::chrono::steady_clock::now();
          if (now >= deadline) break;
          changed.wait_for(hold, std::min<std::chrono::steady_clock::duration>(
                                     deadline - now, std::chrono::hours(1)));
        }
        end.limitReached = true;
        hold.unlock();
        LogWrite(u"run limit: the run has gone on for %lld s (runlimit), it stops; the next run "
                 u"resumes where it stopped",
                 static_cast<long long>(seconds));
        QuitRequested.exchange(true);
      });
  return end;
}

std::u16string RunLimitReason(int64_t seconds) {
  return FormatWide(u"the run took longer than its limit of %lld s (runlimit)",
                    static_cast<long long>(seconds));
}
