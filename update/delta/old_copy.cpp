/*
 * Moves unchanged stretches of an old file into the part, block by block, through a put callback.
 * CopyInto puts them with the part writer itself. BetweenPartsStage is called before each part of
 * a multi-range answer and puts the copies lying between two fetched pieces, so its calls must
 * come in part order.
 */
#include "update/delta/old_copy.h"

#include <algorithm>

#include "core/status_board.h"
#include "update/parts/part_writer.h"

namespace {

constexpr size_t kCopyBlock = 1u << 20;

}  // namespace

bool OldCopy::CopyInto(PartWriter& writer, const DeltaPiece& piece, Error* problem) {
  return CopyThrough(
      [&](const uint8_t* data, size_t size) { return writer.Write(data, size, PartBytes::Reused); },
      piece, problem);
}

bool OldCopy::CopyThrough(const PartPut& put, const DeltaPiece& piece, Error* problem) {
  if (buffer_.empty()) buffer_.resize(kCopyBlock);
  if (!file_.Seek(piece.oldOffset)) {
    *problem = NamedError(ErrorCode::CantReadOldFile);
    return false;
  }
  int64_t length = piece.length;
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBlock));
    // A short read, as when the file has shrunk, is a failure: the plan has fixed the piece's
    // length.
    if (file_.Read(buffer_.data(), want) != static_cast<int64_t>(want)) {
      *problem = NamedError(ErrorCode::CantReadOldFile);
      return false;
    }
    if (!put(buffer_.data(), want)) {
      *problem = NamedError(ErrorCode::CantWriteTemporary);
      return false;
    }
    length -= static_cast<int64_t>(want);
    if (RunStopRequested()) return false;
  }
  return true;
}

bool BetweenPartsStage::operator()(size_t part, const PartPut& put) {
  // The step's fetched piece of this part, and the copies before it.
  size_t fetched = next_;
  while (fetched < step_.pieces.size() && step_.pieces[fetched].oldOffset >= 0) ++fetched;
  const auto counted = [&](const uint8_t* data, size_t size) {
    if (!put(data, size)) return false;
    writer_.TakeStageBytes(static_cast<int64_t>(size), PartBytes::Reused);
    return true;
  };
  // Copies ahead of part 0 are passed over, not put. With pieces copy, fetch, copy, fetch, part 0
  // moves next_ to 2; part 1 then copies piece 2 and leaves next_ at 4.
  for (; part > 0 && next_ < fetched; ++next_) {
    // The session's put writes and hashes without counting: the writer counts.
    if (!old_.CopyThrough(counted, step_.pieces[next_], &problem_)) {
      failed_ = true;
      return false;
    }
  }
  next_ = fetched + 1;
  return true;
}
