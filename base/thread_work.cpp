/*
 * Spreads work over threads: ForEachIndexOnThreads and RunBeside both go through RunOnThreads,
 * which joins its helpers before returning, so their lambdas can capture the caller's locals by
 * reference.
 */
#include "base/thread_work.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

namespace {

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

int RunOnThreads(int parts, const std::function<void(int part)>& work) {
  return RunOnThreads(parts, work, StartThread);
}

int RunOnThreads(int parts, const std::function<void(int part)>& work,
                 const ThreadStarter& start) {
  std::vector<std::thread> helpers;
  int next = 1;
  for (; next < parts; ++next) {
    try {
      // next is captured by value because the loop goes on changing it while the thread runs.
      helpers.push_back(start([&work, next] { work(next); }));
    } catch (const std::system_error&) {
      break;  // an exhausted system: the calling thread takes the rest
    }
  }
  if (parts > 0) work(0);
  // With 4 parts and a refusal at part 2, next stays 2, so parts 2 and 3 run here.
  for (int part = next; part < parts; ++part) work(part);
  for (std::thread& helper : helpers) helper.join();
  return static_cast<int>(helpers.size());
}

bool ForEachIndexOnThreads(size_t count, int parts,
                           const std::function<bool(size_t index, int part)>& work) {
  if (count == 0) return true;
  const size_t used = std::min(count, static_cast<size_t>(std::max(parts, 1)));
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  RunOnThreads(static_cast<int>(used), [&](int part) {
    while (!stopped.load()) {
      // The atomic step gives each index to one part; next may pass count, which the check below
      // catches.
      const size_t index = next.fetch_add(1);
      if (index >= count) return;
      if (!work(index, part)) stopped = true;
    }
  });
  return !stopped.load();
}

void RunBeside(const std::function<void()>& main, const std::function<void()>& beside) {
  RunOnThreads(2, [&](int part) { part == 0 ? main() : beside(); });
}
