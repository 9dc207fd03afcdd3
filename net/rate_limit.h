// A download limit shared by every connection of one run: a token bucket that
// the HTTP session consults as the bytes of a body arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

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
