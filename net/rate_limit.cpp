#include "net/rate_limit.h"

#include <algorithm>
#include <thread>

#include "core/status_board.h"
#include "net/stall_watch.h"

namespace {

// Sleeps are cut into steps so that quitting is seen within one of them.
constexpr auto kQuitStep = std::chrono::milliseconds(50);

}  // namespace

RateLimit::RateLimit(int64_t bytesPerSecond)
    : rate_(std::max<int64_t>(1, bytesPerSecond)),
      burst_(std::max(static_cast<double>(rate_) / 10, 16384.0)),
      available_(0),
      refilled_(Clock::now()) {}

void RateLimit::Take(int64_t bytes) {
  Clock::time_point until;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    available_ = std::min(burst_, available_ + seconds * static_cast<double>(rate_));
    refilled_ = now;
    available_ -= static_cast<double>(bytes);
    if (available_ >= 0) return;
    until = now + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(-available_ / static_cast<double>(rate_)));
  }
  while (!RunStopRequested()) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kQuitStep));
  }
}

bool RateLimitStage::Piece(const uint8_t* data, size_t size) {
  if (!next_->Piece(data, size)) return false;
  if (!limit_) return true;
  // The run's own limit holding the transfer back is not the server's
  // slowness: the stall window leaves that wait out.
  const auto before = leaveOutOf_ ? leaveOutOf_->Now() : std::chrono::steady_clock::time_point{};
  limit_->Take(static_cast<int64_t>(size));
  if (leaveOutOf_) leaveOutOf_->LeaveOut(leaveOutOf_->Now() - before);
  return !RunStopRequested() || Stop(BodyStop::Quit, -1);
}

size_t RateLimitStage::PieceLimit() const {
  if (!limit_) return next_->PieceLimit();
  const int64_t piece = std::max<int64_t>(4096, limit_->BytesPerSecond() / 8);
  return piece < static_cast<int64_t>(kLargestPiece) ? static_cast<size_t>(piece) : kLargestPiece;
}
