/*
 * Takes a LongJob through beginning, finishing and waiting with small lambdas, and checks what it
 * answers at each point. A job accepts new work only after Wait has followed the last one, even if
 * that work has already returned. The other cases cover a thread starter that throws and a job
 * destroyed while its work still runs.
 */
#include "base/long_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

// Polls for ten seconds at most, so a job that never reports its end fails the caller's next check
// instead of hanging the test.
void WaitUntilDone(const LongJob& job) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!job.Done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(LongJobTest, IsDoneOnceItsWorkReturnedAndTakesNoOtherUntilWaitedFor) {
  LongJob job;
  EXPECT_FALSE(job.Begun());
  job.Wait();  // none begun: nothing to wait for

  std::atomic<bool> letGo{false};
  int result = 0;
  ASSERT_TRUE(job.Begin([&] {
    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result = 7;
  }));
  EXPECT_TRUE(job.Begun());
  EXPECT_FALSE(job.Done());
  EXPECT_FALSE(job.Begin([] {}));  // still running

  letGo = true;
  WaitUntilDone(job);
  ASSERT_TRUE(job.Done());
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(job.Begin([] {}));  // done, but not yet waited for
  EXPECT_TRUE(job.Begun());

  job.Wait();
  EXPECT_FALSE(job.Begun());
  ASSERT_TRUE(job.Begin([&] { result = 8; }));
  job.Wait();
  // Wait takes back Begun but not Done, which still speaks for the last work.
  EXPECT_TRUE(job.Done());
  EXPECT_EQ(result, 8);
}

TEST(LongJobTest, ARefusedThreadBeginsNothingAndTheNextBeginMayTryAgain) {
  LongJob job;
  bool ran = false;
  const ThreadStarter refuse = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_FALSE(job.Begin([&] { ran = true; }, refuse));
  EXPECT_FALSE(job.Begun());
  EXPECT_FALSE(job.Done());
  job.Wait();
  EXPECT_FALSE(ran);

  ASSERT_TRUE(job.Begin([&] { ran = true; }));
  job.Wait();
  EXPECT_TRUE(ran);
}

TEST(LongJobTest, AJobStillRunningIsWaitedForWhenItsOwnerGoes) {
  std::atomic<bool> ended{false};
  {
    LongJob job;
    ASSERT_TRUE(job.Begin([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ended = true;
    }));
  }
  // The destructor must have waited out the 50 ms sleep, or this would still be false.
  EXPECT_TRUE(ended.load());
}

}  // namespace
