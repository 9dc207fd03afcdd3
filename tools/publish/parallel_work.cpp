#include "tools/publish/parallel_work.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

bool RunInParallel(size_t count, const std::function<bool(size_t)>& work,
                   const std::function<void()>& tick) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::condition_variable finished;
  size_t running = 0;

  size_t threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 4;
  if (threads > count) threads = count;

  std::vector<std::thread> pool;
  running = threads;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        if (failed.load()) break;
        size_t i = next.fetch_add(1);
        if (i >= count) break;
        if (!work(i)) failed.store(true);
      }
      std::lock_guard<std::mutex> hold(lock);
      if (--running == 0) finished.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      if (!finished.wait_for(hold, std::chrono::milliseconds(250), [&] { return running == 0; })) {
        hold.unlock();
        tick();
        hold.lock();
      }
    }
  }
  for (std::thread& thread : pool) thread.join();
  tick();
  return !failed.load();
}
