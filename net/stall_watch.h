// The stage that cuts a transfer moving slower than its StallRule: the
// window counts from the answer's head on, in whole windows, and the time the
// run's own rate limit holds the transfer back is left out.
#pragma once

#include <chrono>
#include <functional>

#include "net/body_stage.h"
#include "net/stall_rule.h"

class StallWatch final : public BodyStage {
 public:
  // The time the window is measured in; unset: the steady clock.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A rule with windowMs 0 watches nothing.
  StallWatch(BodyStage& next, const StallRule& rule, Clock clock = nullptr)
      : BodyStage(&next), rule_(rule), clock_(std::move(clock)) {}

  bool Head(const AnswerHead& head) override;
  // The piece goes on first, then counts into the window.
  bool Piece(const uint8_t* data, size_t size) override;
  // A transfer that brings nothing stalls too, once its window is over.
  bool Idle() override;
  int SilenceLimitMs() const override { return rule_.windowMs; }

  std::chrono::steady_clock::time_point Now() const;
  // Leaves a wait of the run's own out of the window.
  void LeaveOut(std::chrono::steady_clock::duration wait) { windowStart_ += wait; }

 private:
  // Counts bytes into the window; true (stopped) when the window that just
  // ended moved too little.
  bool Stalls(size_t bytes);

  const StallRule rule_;
  const Clock clock_;
  bool started_ = false;
  std::chrono::steady_clock::time_point windowStart_{};
  int64_t windowBytes_ = 0;
};
