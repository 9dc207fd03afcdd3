// Spreads independent pieces of work over all processor cores.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

// Runs work(i) for every i below count on a pool of threads, one per core
// (at most count), the calling thread among them; a thread the system refuses
// leaves its pieces to the calling thread. Meanwhile tick() is called about
// four times a second from a thread of its own (one call at a time), and once
// more at the end on the calling thread. Once a piece returns false no further
// pieces are started; the result is false then.
bool RunInParallel(size_t count, const std::function<bool(size_t)>& work,
                   const std::function<void()>& tick);

// Keeps the first message reported by any worker.
struct FirstProblem {
  std::mutex lock;
  std::string text;
  void Set(const std::string& message) {
    std::lock_guard<std::mutex> hold(lock);
    if (text.empty()) text = message;
  }
};
