// The front of a chain of body stages as the transport sees it: takes the
// head and pieces the stack hands over, notes when the head came and how many
// body bytes followed (what the session measures its link by), and once the
// transport is done, ends the chain and gives the request's result.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/body_receiver.h"
#include "net/body_stage.h"

class BodyIntake final : public BodyReceiver {
 public:
  explicit BodyIntake(BodyStage& first);
  BodyIntake(const BodyIntake&) = delete;
  BodyIntake& operator=(const BodyIntake&) = delete;

  bool TakeHead(const AnswerHead& head) override;
  bool HeadTaken() const override { return headTaken_; }
  bool Take(const void* data, size_t size) override;
  bool HasStopped() const override { return outcome_.stop != BodyStop::None; }
  size_t PieceLimit() const override { return first_.PieceLimit(); }
  // A stopped chain is not asked again.
  bool StopIfDue() override;
  int SilenceLimitMs() const override { return first_.SilenceLimitMs(); }

  // The transport is done (the body ended, broke off or was stopped): ends
  // every stage (the bytes in hand are written unless a write failed) and
  // gives the request's result: what the chain stopped for (with its reason
  // in *failure), otherwise the transport's own result and reason.
  int Finish(int transportResult, std::u16string* failure);

  BodyStop Stopped() const { return outcome_.stop; }
  // The system's error code of the write that failed (Stopped() Write).
  uint32_t WriteError() const { return outcome_.writeError; }
  // When the head came (the steady clock), and the body's bytes handed over
  // so far.
  std::chrono::steady_clock::time_point HeadTakenAt() const { return headAt_; }
  int64_t BodyBytes() const { return bodyBytes_; }
  // The head as it came (a default one before it).
  const AnswerHead& Head() const { return head_; }

 private:
  BodyStage& first_;
  BodyOutcome outcome_;
  bool headTaken_ = false;
  std::chrono::steady_clock::time_point headAt_{};
  int64_t bodyBytes_ = 0;
  AnswerHead head_;
};
