#include "tools/publish/parallel_work.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/thread_work.h"

bool RunInParallel(size_t count, const std::function<bool(size_t)>& work,
                   const std::function<void()>& tick) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::condition_variable finished;

  size_t threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 4;
  if (threads > count) threads = count;
  size_t running = threads;  // workers not yet ended

  auto takePieces = [&] {
    for (;;) {
      if (failed.load()) break;
      size_t i = next.fetch_add(1);
      if (i >= count) break;
      if (!work(i)) failed.store(true);
    }
    std::lock_guard<std::mutex> hold(lock);
    if (--running == 0) finished.notify_all();
  };
  // The ticks come from a part of their own, the last: when the system
  // refuses threads, the workers left run before it on the calling thread.
  auto tickUntilDone = [&] {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      if (!finished.wait_for(hold, std::chrono::milliseconds(250), [&] { return running == 0; })) {
        hold.unlock();
        tick();
        hold.lock();
      }
    }
  };
  const int workers = static_cast<int>(threads);
  RunOnThreads(workers + 1, [&](int part) { part < workers ? takePieces() : tickUntilDone(); });
  tick();
  return !failed.load();
}
