#include "net/body_sink.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "core/status_board.h"
#include "net/inflate_stage.h"

BodySink::BodySink(std::string* body, size_t limit) : body_(body), limit_(limit) {}

BodySink::BodySink(const BodyFile& target)
    : target_(target),
      hashing_(std::make_unique<HashPipeline>(*target.hasher)),
      chunk_(new uint8_t[kChunkSize]) {}

bool BodySink::TakeStatus(int status) {
  statusTaken_ = true;
  status_ = status;
  const bool success = status == 200 || status == 206;
  if (success && !(target_.refuseWhole && status == 200)) return true;
  stop_ = BodyStop::Status;
  return false;
}

bool BodySink::Take(const void* data, size_t size) {
  if (stop_ != BodyStop::None) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (body_) {
    const size_t room = limit_ - received_;
    const size_t kept = std::min(size, room);
    body_->append(reinterpret_cast<const char*>(bytes), kept);
    received_ += kept;
    if (kept < size) {
      stop_ = BodyStop::Limit;
      return false;
    }
    return true;
  }
  bodyCount_ += static_cast<int64_t>(size);
  if (target_.inflate && bodyCount_ > target_.bodyLimit) {
    stop_ = BodyStop::Enough;  // a compressed body longer than listed
    return false;
  }
  size_t taken = 0;
  while (taken < size) {
    const size_t piece = std::min(size - taken, kChunkSize - chunkFill_);
    std::memcpy(chunk_.get() + chunkFill_, bytes + taken, piece);
    chunkFill_ += piece;
    taken += piece;
    if (chunkFill_ == kChunkSize && !WriteChunk()) return false;
  }
  if (target_.rateLimit) target_.rateLimit->Take(static_cast<int64_t>(size));
  // A slow body fills a chunk rarely: the bytes in hand are kept (Finish
  // writes them) and the transfer ends now.
  return !StopIfQuitting();
}

bool BodySink::StopIfQuitting() {
  if (stop_ != BodyStop::None || !WritesToFile() || !QuitRequested.load()) return false;
  stop_ = BodyStop::Quit;
  return true;
}

size_t BodySink::PieceLimit() const {
  if (!target_.rateLimit) return kChunkSize;
  const int64_t piece = std::max<int64_t>(4096, target_.rateLimit->BytesPerSecond() / 8);
  return piece < static_cast<int64_t>(kChunkSize) ? static_cast<size_t>(piece) : kChunkSize;
}

void BodySink::Finish() {
  if (!WritesToFile()) return;
  if (stop_ == BodyStop::None) {
    WriteChunk();
  } else if (stop_ == BodyStop::Quit) {
    stop_ = BodyStop::None;
    WriteChunk();
    if (stop_ != BodyStop::Write) stop_ = BodyStop::Quit;
  }
  chunkFill_ = 0;
  hashing_->Finish();
}

int BodySink::Result(int transportResult, std::u16string* failure) const {
  switch (stop_) {
    case BodyStop::None: return transportResult;
    case BodyStop::Status:
      *failure = status_ == 0 ? u"the answer carries no HTTP status" : u"";
      return status_;
    case BodyStop::Limit:
      *failure = FormatWide(u"the answer is longer than %llu bytes",
                            static_cast<unsigned long long>(limit_));
      return 0;
    case BodyStop::Write:
    case BodyStop::Quit: failure->clear(); return -1;
    case BodyStop::Enough:
      *failure = target_.inflate ? u"the compressed body holds more than listed" : u"";
      return status_;
    case BodyStop::Corrupt:
      *failure = u"the compressed body does not decode";
      return status_;
  }
  return transportResult;
}

bool BodySink::WriteChunk() {
  const size_t size = chunkFill_;
  chunkFill_ = 0;
  if (size == 0) return true;
  if (!target_.inflate) return WriteOut(chunk_.get(), size);
  const InflateStage::Outcome outcome = target_.inflate->Push(
      chunk_.get(), size, target_.expectedSize,
      [this](const uint8_t* data, size_t made) { return WriteOut(data, made); });
  switch (outcome) {
    case InflateStage::Outcome::More:
    case InflateStage::Outcome::Ended: return true;
    case InflateStage::Outcome::Refused: return false;  // WriteOut set the reason
    case InflateStage::Outcome::TooLong: stop_ = BodyStop::Enough; return false;
    case InflateStage::Outcome::Corrupt: stop_ = BodyStop::Corrupt; return false;
  }
  return false;
}

bool BodySink::WriteOut(const uint8_t* data, size_t size) {
  size_t written = 0;
  if (!target_.file->Write(data, size, &written) || written != size) {
    stop_ = BodyStop::Write;
    return false;
  }
  hashing_->Feed(data, size);
  *target_.fileCount += static_cast<int64_t>(size);
  target_.sharedCount->fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  if (*target_.fileCount > target_.expectedSize) {
    stop_ = BodyStop::Enough;  // more than the expected size: the caller finds it wrong
    return false;
  }
  return true;
}
