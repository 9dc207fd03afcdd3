#include "tools/publish/parallel_work.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/thread_work.h"

bool RunInParallel(size_t count, const std::function<bool(size_t)>& work,
                   const std::function<void()>& tick) {
  size_t threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 4;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool all = true;
  // The ticks come from a thread of their own; when the system refuses it,
  // they come after the work, on the calling thread.
  RunBeside(
      [&] {
        all = ForEachIndexOnThreads(count, static_cast<int>(threads),
                                    [&](size_t i, int) { return work(i); });
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        finished.notify_all();
      },
      [&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!finished.wait_for(hold, std::chrono::milliseconds(250), [&] { return done; })) {
          hold.unlock();
          tick();
          hold.lock();
        }
      });
  tick();
  return all;
}
