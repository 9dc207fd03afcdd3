// One long piece of work on a thread of its own, for a thread that must keep
// answering meanwhile (the window's): it begins the work, looks from its timer
// whether it is done, and then waits for it, which joins the thread at once.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "base/thread_work.h"

// Every call comes from the one thread that owns the job.
class LongJob {
 public:
  LongJob() = default;
  ~LongJob() { Wait(); }
  LongJob(const LongJob&) = delete;
  LongJob& operator=(const LongJob&) = delete;

  // Starts work on a thread of its own. False when the job begun before has
  // not been waited for (done or not) or when the system refuses a thread.
  bool Begin(std::function<void()> work);
  bool Begin(std::function<void()> work, const ThreadStarter& start);
  // Whether a job was begun and not yet waited for.
  bool Begun() const { return thread_.joinable(); }
  // Whether the begun job's work has returned; what it wrote is then seen.
  bool Done() const { return done_.load(); }
  // Returns once the work has returned, its thread joined; at once when no
  // job is begun.
  void Wait();

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
};
