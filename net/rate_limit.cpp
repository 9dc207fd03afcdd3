#include "net/rate_limit.h"

#include <algorithm>
#include <thread>

#include "core/status_board.h"
#include "net/stall_watch.h"

namespace {

// Sleeps are cut into steps so that quitting is seen within one of them.
constexpr auto kQuitStep = std::chrono::milliseconds(50);

}  // namespace

RateLimit::RateLimit(int64_t bytesPerSecond) : RateLimit(bytesPerSecond, nullptr) {}

RateLimit::RateLimit(int64_t bytesPerSecond, const std::atomic<int64_t>* chosenKiB)
    : rate_(std::max<int64_t>(0, bytesPerSecond)),
      chosenKiB_(chosenKiB),
      available_(0),
      refilled_(Clock::now()) {}

int64_t RateLimit::BytesPerSecond() const {
  if (chosenKiB_) {
    const int64_t kib = chosenKiB_->load();
    // At most 9 decimal digits of KiB, as launcher.cfg takes them.
    if (kib >= 0) return std::min<int64_t>(kib, 999999999) * 1024;
  }
  return rate_;
}

void RateLimit::Take(int64_t bytes) {
  const int64_t rate = BytesPerSecond();
  if (rate <= 0) return;
  const double perSecond = static_cast<double>(rate);
  // Bytes that may come at once after a quiet moment.
  const double burst = std::max(perSecond / 10, 16384.0);
  // A debt run up under another limit is paid at the limit of now.
  Clock::time_point until;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    available_ = std::min(burst, available_ + seconds * perSecond);
    refilled_ = now;
    available_ -= static_cast<double>(bytes);
    if (available_ >= 0) return;
    until = now + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(-available_ / perSecond));
  }
  while (!RunStopRequested()) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kQuitStep));
  }
}

bool RateLimitStage::Piece(const uint8_t* data, size_t size) {
  if (!next_->Piece(data, size)) return false;
  if (!limit_ || limit_->BytesPerSecond() <= 0) return true;
  // The run's own limit holding the transfer back is not the server's
  // slowness: the stall window leaves that wait out.
  const auto before = leaveOutOf_ ? leaveOutOf_->Now() : std::chrono::steady_clock::time_point{};
  limit_->Take(static_cast<int64_t>(size));
  if (leaveOutOf_) leaveOutOf_->LeaveOut(leaveOutOf_->Now() - before);
  return !RunStopRequested() || Stop(BodyStop::Quit, -1);
}

size_t RateLimitStage::PieceLimit() const {
  const int64_t rate = limit_ ? limit_->BytesPerSecond() : 0;
  if (rate <= 0) return next_->PieceLimit();
  const int64_t piece = std::max<int64_t>(4096, rate / 8);
  return piece < static_cast<int64_t>(kLargestPiece) ? static_cast<size_t>(piece) : kLargestPiece;
}
