#include "net/stall_watch.h"

#include "base/format.h"

std::chrono::steady_clock::time_point StallWatch::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool StallWatch::Head(const AnswerHead& head) {
  started_ = true;
  windowStart_ = Now();
  return next_->Head(head);
}

bool StallWatch::Piece(const uint8_t* data, size_t size) {
  if (!next_->Piece(data, size)) return false;
  return !Stalls(size);
}

bool StallWatch::Idle() { return Stalls(0) || next_->Idle(); }

bool StallWatch::Stalls(size_t bytes) {
  if (rule_.windowMs <= 0 || !started_) return false;
  windowBytes_ += static_cast<int64_t>(bytes);
  const auto now = Now();
  const auto window = std::chrono::milliseconds(rule_.windowMs);
  if (now - windowStart_ < window) return false;
  const int64_t least = rule_.minBytesPerSecond * rule_.windowMs / 1000;
  if (windowBytes_ < least) {
    Stop(BodyStop::Stalled, 0,
         FormatWide(u"stalled: %lld bytes in %d s, below %lld bytes/s",
                    static_cast<long long>(windowBytes_), rule_.windowMs / 1000,
                    static_cast<long long>(rule_.minBytesPerSecond)));
    return true;
  }
  windowStart_ = now;
  windowBytes_ = 0;
  return false;
}
