#include "net/body_chunks.h"

#include <algorithm>
#include <cstring>

ChunkGather::ChunkGather(BodyStage& next, int64_t bodyLimit)
    : BodyStage(&next), bodyLimit_(bodyLimit), chunk_(new uint8_t[kChunkSize]) {}

bool ChunkGather::Piece(const uint8_t* data, size_t size) {
  taken_ += static_cast<int64_t>(size);
  // A compressed body longer than listed, a multipart one than asked for.
  if (bodyLimit_ != kNoBodyLimit && taken_ > bodyLimit_)
    return Stop(BodyStop::Enough, Outcome().status);
  size_t at = 0;
  while (at < size) {
    const size_t piece = std::min(size - at, kChunkSize - fill_);
    std::memcpy(chunk_.get() + fill_, data + at, piece);
    fill_ += piece;
    at += piece;
    if (fill_ == kChunkSize && !Flush()) return false;
  }
  return true;
}

bool ChunkGather::Flush() {
  const size_t size = fill_;
  fill_ = 0;
  return size == 0 || next_->Piece(chunk_.get(), size);
}

void ChunkGather::End(bool whole) {
  const BodyStop stop = Outcome().stop;
  if (stop == BodyStop::None) {
    Flush();
  } else if (stop == BodyStop::Quit || stop == BodyStop::Stalled) {
    // What a stalled or quit transfer brought is kept for the next attempt to
    // resume; only a failed write of it changes the outcome.
    const BodyOutcome before = Outcome();
    if (stop == BodyStop::Quit) Outcome().stop = BodyStop::None;
    Flush();
    if (Outcome().stop != BodyStop::Write) Outcome() = before;
  }
  fill_ = 0;
  next_->End(whole);
}
