#include "net/body_sink.h"

#include <algorithm>

#include "base/format.h"

bool MemorySink::Piece(const uint8_t* data, size_t size) {
  const size_t kept = std::min(size, limit_ - received_);
  body_->append(reinterpret_cast<const char*>(data), kept);
  received_ += kept;
  if (kept == size) return true;
  return Stop(BodyStop::Limit, 0,
              FormatWide(u"the answer is longer than %llu bytes",
                         static_cast<unsigned long long>(limit_)));
}

FileSink::FileSink(const BodyFile& target, int64_t expectedSize,
                   std::function<Sha256Hasher*()> restartWhole)
    : BodyStage(nullptr),
      target_(target),
      expectedSize_(expectedSize),
      restartWhole_(std::move(restartWhole)),
      hashing_(std::make_unique<HashPipeline>(*target.hasher)) {}

bool FileSink::Head(const AnswerHead& head) {
  if (head.status != 200 || !restartWhole_ || *target_.fileCount <= 0) return true;
  Sha256Hasher* fresh = restartWhole_();
  if (!fresh) return Stop(BodyStop::Write, -1);
  // Nothing has gone through the pipeline yet: it starts again on the new hasher.
  hashing_ = std::make_unique<HashPipeline>(*fresh);
  target_.sharedCount->fetch_sub(*target_.fileCount, std::memory_order_relaxed);
  *target_.fileCount = 0;
  return true;
}

bool FileSink::Piece(const uint8_t* data, size_t size) {
  if (!PutBeside(data, size)) return false;
  *target_.fileCount += static_cast<int64_t>(size);
  target_.sharedCount->fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  // More than the expected size: the caller finds it wrong.
  if (*target_.fileCount > expectedSize_) return Stop(BodyStop::Enough, Outcome().status);
  return true;
}

bool FileSink::PutBeside(const uint8_t* data, size_t size) {
  size_t written = 0;
  if (!target_.file->Write(data, size, &written) || written != size) {
    const uint32_t error = plat::LastError();
    Stop(BodyStop::Write, -1);
    Outcome().writeError = error;
    return false;
  }
  hashing_->Feed(data, size);
  return true;
}

void FileSink::End(bool whole) { hashing_->Finish(); }
