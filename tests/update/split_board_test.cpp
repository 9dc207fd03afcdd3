// The board the connections of a download meet on: who waits, who helps, and
// that every connection ends.
#include "update/fetch/split_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "net/http_session.h"

namespace {

// A file's ranges as a count to take down; Help takes one at a time.
class CountedWork final : public SplitWork {
 public:
  explicit CountedWork(int ranges) : left_(ranges) {}
  bool HasRangeToTake(const HttpSession&) override { return left_.load() > 0; }
  void Help(HttpSession& session) override {
    while (left_.fetch_sub(1) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::lock_guard<std::mutex> hold(lock_);
      helpers_.push_back(&session);
    }
    left_ = 0;
  }
  size_t Taken() {
    std::lock_guard<std::mutex> hold(lock_);
    return helpers_.size();
  }
  bool HelpedBy(const HttpSession* session) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const HttpSession* helper : helpers_)
      if (helper == session) return true;
    return false;
  }

 private:
  std::atomic<int> left_;
  std::mutex lock_;
  std::vector<const HttpSession*> helpers_;
};

TEST(SplitBoard, WithoutALargeFileAConnectionEndsAtOnce) {
  SplitBoard board(6, LinkCost());
  HttpSession session;
  board.HelpUntilDone(&session);
  board.HelpUntilDone(nullptr);
}

TEST(SplitBoard, IdleConnectionsWaitForTheLargeFileAndTakeItsRanges) {
  SplitBoard board(4, LinkCost());
  CountedWork work(40);
  HttpSession sessions[3];
  board.BeginLarge();  // the file's own connection has it
  std::vector<std::thread> idle;
  for (HttpSession& session : sessions) idle.emplace_back([&] { board.HelpUntilDone(&session); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  board.Post(&work);
  while (work.HasRangeToTake(sessions[0])) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board.Withdraw(&work);  // returns once no helper is inside
  const size_t taken = work.Taken();
  EXPECT_EQ(taken, 40u);
  board.EndLarge();
  for (std::thread& thread : idle) thread.join();
  int helpers = 0;
  for (const HttpSession& session : sessions) helpers += work.HelpedBy(&session) ? 1 : 0;
  EXPECT_GE(helpers, 2);
  EXPECT_EQ(work.Taken(), taken);  // nothing after the withdrawal
}

TEST(SplitBoard, AConnectionWaitingForALargeFileThatIsNotSplitEndsWithIt) {
  SplitBoard board(2, LinkCost());
  HttpSession session;
  board.BeginLarge();
  std::atomic<bool> ended{false};
  std::thread idle([&] {
    board.HelpUntilDone(&session);
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ended.load());
  board.EndLarge();
  idle.join();
  EXPECT_TRUE(ended.load());
}

}  // namespace
