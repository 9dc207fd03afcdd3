/*
 * Lets connections without a file of their own fetch ranges of files others have posted. One mutex
 * guards the count of large files and the list of posted work; one condition variable wakes both
 * idle helpers and an owner waiting in Withdraw. The list holds plain pointers, so posted work
 * must be withdrawn before it is destroyed.
 */
#include "update/fetch/split_board.h"

#include <algorithm>

namespace {

thread_local SplitBoard* t_board = nullptr;
thread_local const HttpSession* t_first = nullptr;

}  // namespace

void SplitBoard::BeginLarge() {
  std::lock_guard<std::mutex> hold(lock_);
  ++large_;
}

void SplitBoard::EndLarge() {
  std::lock_guard<std::mutex> hold(lock_);
  --large_;
  changed_.notify_all();
}

void SplitBoard::Post(SplitWork* work) {
  std::lock_guard<std::mutex> hold(lock_);
  posted_.push_back({work, 0});
  changed_.notify_all();
}

void SplitBoard::Withdraw(SplitWork* work) {
  std::unique_lock<std::mutex> hold(lock_);
  auto it = std::find_if(posted_.begin(), posted_.end(),
                         [&](const Posted& p) { return p.work == work; });
  if (it == posted_.end()) return;
  it->work = nullptr;  // no connection enters it from now on
  // Waiting releases the lock, which returning helpers need to lower their count.
  changed_.wait(hold, [&] { return it->helpers == 0; });
  posted_.erase(it);
  changed_.notify_all();
}

void SplitBoard::Changed() {
  std::lock_guard<std::mutex> hold(lock_);
  changed_.notify_all();
}

void SplitBoard::HelpUntilDone(HttpSession* session) {
  if (!session) return;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // HasRangeToTake runs with the board's lock held, so it must not call back into the board.
    auto it = std::find_if(posted_.begin(), posted_.end(), [&](const Posted& p) {
      return p.work && p.work->HasRangeToTake(*session);
    });
    if (it != posted_.end()) {
      ++it->helpers;
      SplitWork* work = it->work;
      // The helper count is raised before unlocking, so Withdraw cannot return while Help still
      // uses the work.
      hold.unlock();
      work->Help(*session);
      hold.lock();
      --it->helpers;  // a list entry stays where it is until its helpers are out
      changed_.notify_all();
      continue;
    }
    if (large_ <= 0 && posted_.empty()) return;
    changed_.wait(hold);
  }
}

SplitScope::SplitScope(SplitBoard* board, const HttpSession* first)
    : previousBoard_(t_board), previousFirst_(t_first) {
  t_board = board;
  t_first = first;
}

// Restoring the previous pair lets scopes nest on a thread, provided they end in reverse order.
SplitScope::~SplitScope() {
  t_board = previousBoard_;
  t_first = previousFirst_;
}

SplitBoard* SplitBoardFor(const HttpSession& session) {
  return t_first == &session ? t_board : nullptr;
}
