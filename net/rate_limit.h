// A download limit shared by every connection of one run: a token bucket that
// the HTTP session consults as the bytes of a body arrive. The limit may follow
// a value that another thread changes while the run goes on (the settings
// panel's speed limit): every piece of every connection reads it anew.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "net/body_stage.h"

class StallWatch;

class RateLimit {
 public:
  // bytesPerSecond 0 or less: no limit.
  explicit RateLimit(int64_t bytesPerSecond);
  // While chosenKiB holds 0 or more, that many KiB/s (0: no limit) stand
  // instead of bytesPerSecond; below 0 bytesPerSecond stands. The value is
  // read at every piece, so a change reaches every connection at its next one.
  RateLimit(int64_t bytesPerSecond, const std::atomic<int64_t>* chosenKiB);
  RateLimit(const RateLimit&) = delete;
  RateLimit& operator=(const RateLimit&) = delete;

  // Accounts for bytes that arrived and waits until the run is back within its
  // rate. Bytes are taken at once, so callers on several threads queue up
  // behind each other's debt and together keep to the rate. Returns early when
  // QuitRequested is set.
  void Take(int64_t bytes);

  // The limit now; 0: none.
  int64_t BytesPerSecond() const;

 private:
  using Clock = std::chrono::steady_clock;
  const int64_t rate_;
  const std::atomic<int64_t>* const chosenKiB_;
  std::mutex lock_;
  double available_;    // below 0: bytes taken ahead of the rate
  Clock::time_point refilled_;
};

// The stage that takes a body's bytes from the run's limit: each piece goes on
// first and is then paid for. The wait ends early when quitting is asked for,
// and the transfer ends there, so that the limit is never passed.
class RateLimitStage final : public BodyStage {
 public:
  // limit null or at 0: no limit. A stall watch after this stage leaves the waits out.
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
