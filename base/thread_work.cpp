/*
 * Starts helper threads for parts 1 and up, runs part 0 itself, then whatever parts got no thread,
 * and joins.
 */
#include "base/thread_work.h"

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
      // next is copied because the loop goes on changing it; work can be held by reference because
      // every helper is joined before this function returns.
      helpers.push_back(start([&work, next] { work(next); }));
    } catch (const std::system_error&) {
      break;  // an exhausted system: the calling thread takes the rest
    }
  }
  if (parts > 0) work(0);
  for (int part = next; part < parts; ++part) work(part);
  for (std::thread& helper : helpers) helper.join();
  return static_cast<int>(helpers.size());
}

void RunBeside(const std::function<void()>& main, const std::function<void()>& beside) {
  RunOnThreads(2, [&](int part) { part == 0 ? main() : beside(); });
}
