/*
 * Mirrors additions to the run's atomic totals in plain per-attempt tallies, which TakeBack later
 * subtracts.
 */
#include "update/parts/progress_ledger.h"

void ProgressLedger::Count(int64_t bytes) {
  shared_.fetch_add(bytes);
  counted_ += bytes;
}

void ProgressLedger::CountReused(int64_t bytes) {
  Count(bytes);
  reusedCounted_ += bytes;
  if (reused_) reused_->fetch_add(bytes);
}

void ProgressLedger::TakeBack() {
  shared_.fetch_sub(counted_);
  if (reused_) reused_->fetch_sub(reusedCounted_);
  // Without this reset, a second TakeBack would subtract the same bytes again.
  counted_ = 0;
  reusedCounted_ = 0;
}
