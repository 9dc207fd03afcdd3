/*
 * Runs one callable on a single joinable thread, whose joinable state marks the job as begun until
 * Wait joins it.
 */
#include "base/long_job.h"

#include <system_error>
#include <utility>

bool LongJob::Begin(std::function<void()> work) {
  return Begin(std::move(work),
               [](std::function<void()> body) { return std::thread(std::move(body)); });
}

bool LongJob::Begin(std::function<void()> work, const ThreadStarter& start) {
  if (thread_.joinable()) return false;
  // Cleared before the thread starts, since quick work may set it at once.
  done_ = false;
  try {
    thread_ = start([this, work = std::move(work)] {
      work();
      done_ = true;
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LongJob::Wait() {
  if (thread_.joinable()) thread_.join();
}
