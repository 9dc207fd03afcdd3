#include "net/body_stage.h"

bool BodyStage::Head(const AnswerHead& head) { return !next_ || next_->Head(head); }

bool BodyStage::Piece(const uint8_t* data, size_t size) {
  return !next_ || next_->Piece(data, size);
}

void BodyStage::End(bool whole) {
  if (next_) next_->End(whole);
}

bool BodyStage::Idle() { return next_ && next_->Idle(); }

size_t BodyStage::PieceLimit() const { return next_ ? next_->PieceLimit() : kLargestPiece; }

int BodyStage::SilenceLimitMs() const { return next_ ? next_->SilenceLimitMs() : 0; }

void BodyStage::Attach(BodyOutcome* outcome) {
  for (BodyStage* stage = this; stage; stage = stage->next_) stage->outcome_ = outcome;
}

bool BodyStage::Stop(BodyStop why, int result, std::u16string failure) {
  outcome_->stop = why;
  outcome_->result = result;
  outcome_->failure = std::move(failure);
  return false;
}
