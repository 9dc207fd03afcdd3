#include "net/body_intake.h"

BodyIntake::BodyIntake(BodyStage& first) : first_(first) { first_.Attach(&outcome_); }

bool BodyIntake::TakeHead(const AnswerHead& head) {
  headTaken_ = true;
  head_ = head;
  headAt_ = std::chrono::steady_clock::now();
  outcome_.status = head.status;
  return first_.Head(head);
}

bool BodyIntake::Take(const void* data, size_t size) {
  if (HasStopped()) return false;
  bodyBytes_ += static_cast<int64_t>(size);
  return first_.Piece(static_cast<const uint8_t*>(data), size);
}

bool BodyIntake::StopIfDue() { return !HasStopped() && first_.Idle(); }

int BodyIntake::Finish(int transportResult, std::u16string* failure) {
  first_.End(transportResult > 0 && !HasStopped());
  if (!HasStopped()) return transportResult;
  *failure = outcome_.failure;
  return outcome_.result;
}
