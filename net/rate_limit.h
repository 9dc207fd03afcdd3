// A download limit shared by every connection of one run: a token bucket that
// the HTTP session consults as the bytes of a body arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "net/body_stage.h"

class StallWatch;

class RateLimit {
 public:
  // bytesPerSecond above 0.
  explicit RateLimit(int64_t bytesPerSecond);
  RateLimit(const RateLimit&) = delete;
  RateLimit& operator=(const RateLimit&) = delete;

  // Accounts for bytes that arrived and waits until the run is back within its
  // rate. Bytes are taken at once, so callers on several threads queue up
  // behind each other's debt and together keep to the rate. Returns early when
  // QuitRequested is set.
  void Take(int64_t bytes);

  int64_t BytesPerSecond() const { return rate_; }

 private:
  using Clock = std::chrono::steady_clock;
  const int64_t rate_;
  const double burst_;  // bytes that may come at once after a quiet moment
  std::mutex lock_;
  double available_;    // below 0: bytes taken ahead of the rate
  Clock::time_point refilled_;
};

// The stage that takes a body's bytes from the run's limit: each piece goes on
// first and is then paid for. The wait ends early when quitting is asked for,
// and the transfer ends there, so that the limit is never passed.
class RateLimitStage final : public BodyStage {
 public:
  // limit null: no limit. A stall watch after this stage leaves the waits out.
  RateLimitStage(BodyStage& next, RateLimit* limit, StallWatch* leaveOutOf = nullptr)
      : BodyStage(&next), limit_(limit), leaveOutOf_(leaveOutOf) {}

  bool Piece(const uint8_t* data, size_t size) override;
  // Under a limit about an eighth of a second of the whole limit, so that no
  // connection waits long for its turn.
  size_t PieceLimit() const override;

 private:
  RateLimit* const limit_;
  StallWatch* const leaveOutOf_;
};
