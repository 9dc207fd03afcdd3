/*
 * Tests the helpers that spread work over threads: numbered parts, a second work beside a main
 * one, and indices handed out until a call returns false. Part zero belongs to the calling thread;
 * the other parts ask for a thread each, and those refused one run on the caller after part zero.
 * Refusals come from a starter that throws, so the fallback can be checked with exact numbers.
 * Where work may really run on several threads, what it records is kept under a mutex or in an
 * atomic.
 */
#include "base/thread_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

// A starter that lets `allowed` threads start and refuses every one after.
ThreadStarter RefusingAfter(int allowed) {
  // Held by a shared pointer so that copies of the starter count together; a count inside the
  // lambda would start anew in each copy.
  auto started = std::make_shared<int>(0);
  return [allowed, started](std::function<void()> body) {
    // With two allowed, the calls see 0, 1 and 2: two threads start, and the third call throws the
    // error std::thread itself gives when the system has no thread left.
    if ((*started)++ >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

// Parts write here at the same time, so both lists are touched under the lock until RunOnThreads
// has returned.
struct Ran {
  std::mutex lock;
  std::vector<int> onCaller;  // in the order they ran
  std::vector<int> times;     // per part
};

struct RefusalCase {
  const char* name;
  int parts;
  int allowed;  // threads the system gives
  // What RunOnThreads must return. Part zero does not count: four parts with threads enough give
  // 3.
  int onThreads;
  std::vector<int> onCaller;
};

class RunOnThreadsTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RunOnThreadsTest, RunsEveryPartOnceAndTheRefusedOnesOnTheCallerAfterPartZero) {
  const RefusalCase& c = GetParam();
  Ran ran;
  ran.times.assign(static_cast<size_t>(c.parts), 0);
  const std::thread::id caller = std::this_thread::get_id();
  const int threads = RunOnThreads(
      c.parts,
      [&](int part) {
        std::lock_guard<std::mutex> hold(ran.lock);
        ++ran.times[static_cast<size_t>(part)];
        if (std::this_thread::get_id() == caller) ran.onCaller.push_back(part);
      },
      RefusingAfter(c.allowed));
  // Reading without the lock relies on RunOnThreads having ended every part before it returns.
  EXPECT_EQ(threads, c.onThreads);
  EXPECT_EQ(ran.times, std::vector<int>(static_cast<size_t>(c.parts), 1));
  EXPECT_EQ(ran.onCaller, c.onCaller);
}

// In SomeGiven, parts 1 and 2 get the two threads, while 3 and 4 are refused and follow part 0 on
// the caller.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RunOnThreadsTest,
    ::testing::Values(RefusalCase{"AllGiven", 4, 10, 3, {0}},
                      RefusalCase{"NoneGiven", 4, 0, 0, {0, 1, 2, 3}},
                      RefusalCase{"SomeGiven", 5, 2, 2, {0, 3, 4}},
                      RefusalCase{"OnePart", 1, 0, 0, {0}},
                      RefusalCase{"NoParts", 0, 0, 0, {}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(RunOnThreadsTest, UsesRealThreadsByDefault) {
  std::mutex lock;
  std::vector<std::thread::id> ids;
  EXPECT_EQ(RunOnThreads(3,
                         [&](int) {
                           std::lock_guard<std::mutex> hold(lock);
                           ids.push_back(std::this_thread::get_id());
                         }),
            2);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
}

// A reporter that waits for the work it reports on must never be run before
// that work on the one thread there is.
TEST(RunBesideTest, ABesideWaitingForTheMainWorkEndsWhenItsThreadIsRefused) {
  std::atomic<bool> done{false};
  // Needs no lock, because with each thread refused both parts run on the caller.
  std::vector<const char*> order;
  RunOnThreads(
      2,
      [&](int part) {
        if (part == 0) {
          order.push_back("main");
          done = true;
        } else {
          while (!done.load()) std::this_thread::yield();
          order.push_back("beside");
        }
      },
      RefusingAfter(0));
  EXPECT_EQ(order, (std::vector<const char*>{"main", "beside"}));

  std::atomic<bool> besideRan{false};
  // Uses the default starter. By the time the call returns, the second work must have run as well.
  RunBeside([&] { done = true; }, [&] { besideRan = true; });
  EXPECT_TRUE(besideRan.load());
}

struct IndexCase {
  size_t count;
  int parts;
  // The smaller of count and parts, with zero or negative parts taken as one: 3 indices on 8 parts
  // give 3, 50 on -2 give 1, and no indices give 0.
  int mostParts;  // the parts that may take indices
};

TEST(ForEachIndexOnThreadsTest, HandsEveryIndexOutOnceOnNoMorePartsThanIndices) {
  const IndexCase cases[] = {{0, 4, 0},    {1, 4, 1},  {3, 8, 3},
                             {1000, 4, 4}, {50, 0, 1}, {50, -2, 1}};
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " indices on " << c.parts << " parts");
    std::mutex lock;
    std::vector<int> times(c.count, 0);
    int highestPart = -1;
    const bool all = ForEachIndexOnThreads(c.count, c.parts, [&](size_t index, int part) {
      std::lock_guard<std::mutex> hold(lock);
      ++times[index];
      highestPart = std::max(highestPart, part);
      return true;
    });
    EXPECT_TRUE(all);
    EXPECT_EQ(times, std::vector<int>(c.count, 1));
    // Parts are numbered from 0, so the highest stays below their count. With no indices it is
    // still -1, which is below 0.
    EXPECT_LT(highestPart, c.mostParts);
  }
}

TEST(ForEachIndexOnThreadsTest, OnePartWorksInOrderAndStopsAtTheFirstFalse) {
  std::vector<size_t> worked;
  const bool all = ForEachIndexOnThreads(10, 1, [&](size_t index, int) {
    worked.push_back(index);
    return index != 3;
  });
  EXPECT_FALSE(all);
  // Index 3 is in the list because its call ran and then returned false; 4 to 9 are never handed
  // out.
  EXPECT_EQ(worked, (std::vector<size_t>{0, 1, 2, 3}));
}

// Every call but the failing one waits for the failure, so each part holds one
// index when it comes: after it, no part may take another.
TEST(ForEachIndexOnThreadsTest, AFalseOnOnePartStopsTheOthersTakingIndices) {
  constexpr int kParts = 4;
  std::atomic<bool> failed{false};
  std::atomic<int> calls{0};
  const bool all = ForEachIndexOnThreads(1000, kParts, [&](size_t index, int) {
    ++calls;
    if (index == 0) {
      failed = true;
      return false;
    }
    // Bounds the wait, so a failure that never comes cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!failed.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return true;
  });
  EXPECT_FALSE(all);
  // At most and not exactly, since a part that starts after the failure may take no index at all.
  EXPECT_LE(calls.load(), kParts);
}

}  // namespace
