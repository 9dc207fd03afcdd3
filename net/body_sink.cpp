#include "net/body_sink.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/inflate_stage.h"
#include "net/multipart_ranges.h"

BodySink::BodySink(std::string* body, size_t limit, RateLimit* rateLimit, StallRule stall)
    : body_(body), limit_(limit), memoryRate_(rateLimit) {
  target_.stall = stall;
}

BodySink::BodySink(const BodyFile& target)
    : target_(target),
      hashing_(std::make_unique<HashPipeline>(*target.hasher)),
      chunk_(new uint8_t[kChunkSize]) {}

namespace {

bool IsIdentity(const std::u16string& encoding) {
  std::u16string lowered;
  for (char16_t unit : encoding) {
    if (unit == u' ' || unit == u'\t') continue;
    lowered += unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  }
  return lowered.empty() || lowered == u"identity";
}

}  // namespace

void BodySink::TakeContentEncoding(const std::u16string& encoding) { encoding_ = encoding; }

bool BodySink::TakeStatus(int status) {
  statusTaken_ = true;
  status_ = status;
  statusAt_ = std::chrono::steady_clock::now();
  windowStart_ = Now();
  const bool success = status == 200 || status == 206;
  if (success && !IsIdentity(encoding_)) {
    stop_ = BodyStop::Encoding;
    return false;
  }
  if (success && status == 200 && target_.restartWhole && *target_.fileCount > 0) {
    Sha256Hasher* fresh = target_.restartWhole();
    if (!fresh) {
      stop_ = BodyStop::Write;
      return false;
    }
    // Nothing has gone through the pipeline yet: it starts again on the new hasher.
    hashing_ = std::make_unique<HashPipeline>(*fresh);
    target_.sharedCount->fetch_sub(*target_.fileCount, std::memory_order_relaxed);
    *target_.fileCount = 0;
  }
  if (success && status == 206 && target_.parts && !target_.parts->TakeContentType(contentType_)) {
    stop_ = BodyStop::OneRange;
    return false;
  }
  if (success && !(target_.refuseWhole && status == 200)) return true;
  stop_ = BodyStop::Status;
  return false;
}

std::chrono::steady_clock::time_point BodySink::Now() const {
  return target_.clock ? target_.clock() : std::chrono::steady_clock::now();
}

bool BodySink::Stalls(size_t bytes) {
  if (target_.stall.windowMs <= 0 || !statusTaken_) return false;
  windowBytes_ += static_cast<int64_t>(bytes);
  const auto now = Now();
  const auto window = std::chrono::milliseconds(target_.stall.windowMs);
  if (now - windowStart_ < window) return false;
  const int64_t least = target_.stall.minBytesPerSecond * target_.stall.windowMs / 1000;
  if (windowBytes_ < least) {
    stalledBytes_ = windowBytes_;
    stop_ = BodyStop::Stalled;
    return true;
  }
  windowStart_ = now;
  windowBytes_ = 0;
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
    if (memoryRate_) {
      const auto before = Now();
      memoryRate_->Take(static_cast<int64_t>(size));
      windowStart_ += Now() - before;
      if (QuitRequested.load()) {
        stop_ = BodyStop::Quit;
        return false;
      }
    }
    return !Stalls(size);
  }
  bodyCount_ += static_cast<int64_t>(size);
  if ((target_.inflate || target_.parts) && bodyCount_ > target_.bodyLimit) {
    stop_ = BodyStop::Enough;  // a compressed body longer than listed, a multipart one than asked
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
  if (target_.rateLimit) {
    // The run's own limit holding the transfer back is not the server's
    // slowness: the stall window leaves that wait out.
    const auto before = Now();
    target_.rateLimit->Take(static_cast<int64_t>(size));
    windowStart_ += Now() - before;
  }
  if (Stalls(size)) return false;
  // A slow body fills a chunk rarely: the bytes in hand are kept (Finish
  // writes them) and the transfer ends now.
  return !StopIfDue();
}

bool BodySink::StopIfDue() {
  if (stop_ != BodyStop::None) return false;
  if (Stalls(0)) return true;
  if (!WritesToFile() || !QuitRequested.load()) return false;
  stop_ = BodyStop::Quit;
  return true;
}

int BodySink::SilenceLimitMs() const { return target_.stall.windowMs; }

size_t BodySink::PieceLimit() const {
  RateLimit* const limit = target_.rateLimit ? target_.rateLimit : memoryRate_;
  if (!limit) return kChunkSize;
  const int64_t piece = std::max<int64_t>(4096, limit->BytesPerSecond() / 8);
  return piece < static_cast<int64_t>(kChunkSize) ? static_cast<size_t>(piece) : kChunkSize;
}

void BodySink::Finish() {
  if (!WritesToFile()) return;
  if (stop_ == BodyStop::None || stop_ == BodyStop::Stalled) {
    // What a stalled transfer brought is kept for the next attempt to resume.
    const BodyStop stop = stop_;
    WriteChunk();
    if (stop == BodyStop::Stalled && stop_ != BodyStop::Write) stop_ = stop;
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
    case BodyStop::None:
      if (target_.parts && transportResult == 206 && !target_.parts->Complete()) {
        *failure = FormatWide(u"the multipart answer ends after %d of its parts",
                              static_cast<int>(target_.parts->PartsStarted()));
        return kHttpTransportFailure;  // like a body that broke off: what came is kept
      }
      return transportResult;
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
      if (target_.parts) {
        *failure = u"the multipart answer is longer than the ranges asked for";
        return kHttpBadParts;
      }
      *failure = target_.inflate ? u"the compressed body holds more than listed" : u"";
      return status_;
    case BodyStop::Parts:
      *failure = u"the multipart answer is not the ranges asked for: " +
                 Utf8ToWide(target_.parts->Problem());
      return kHttpBadParts;
    case BodyStop::OneRange:
      *failure = u"a request for several ranges was answered with one range";
      return kHttpOneRange;
    case BodyStop::Corrupt:
      *failure = u"the compressed body does not decode";
      return status_;
    case BodyStop::Encoding:
      *failure = u"the answer has Content-Encoding " + encoding_ +
                 u", and only identity is taken";
      return 0;
    case BodyStop::Stalled:
      *failure = FormatWide(u"stalled: %lld bytes in %d s, below %lld bytes/s",
                            static_cast<long long>(stalledBytes_),
                            target_.stall.windowMs / 1000,
                            static_cast<long long>(target_.stall.minBytesPerSecond));
      return 0;
  }
  return transportResult;
}

bool BodySink::WriteChunk() {
  const size_t size = chunkFill_;
  chunkFill_ = 0;
  if (size == 0) return true;
  if (target_.parts) return WriteParts(chunk_.get(), size);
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
  if (!WriteBeside(data, size)) return false;
  *target_.fileCount += static_cast<int64_t>(size);
  target_.sharedCount->fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  if (*target_.fileCount > target_.expectedSize) {
    stop_ = BodyStop::Enough;  // more than the expected size: the caller finds it wrong
    return false;
  }
  return true;
}

bool BodySink::WriteBeside(const uint8_t* data, size_t size) {
  size_t written = 0;
  if (!target_.file->Write(data, size, &written) || written != size) {
    writeError_ = plat::LastError();
    stop_ = BodyStop::Write;
    return false;
  }
  hashing_->Feed(data, size);
  return true;
}

bool BodySink::WriteParts(const uint8_t* data, size_t size) {
  const auto put = [this](const uint8_t* bytes, size_t count) { return WriteBeside(bytes, count); };
  const MultipartRanges::Outcome outcome = target_.parts->Push(
      data, size,
      [&](size_t part) {
        if (!target_.beforePart || target_.beforePart(part, put)) return true;
        if (stop_ == BodyStop::None) stop_ = BodyStop::Write;
        return false;
      },
      [this](const uint8_t* bytes, size_t count) { return WriteOut(bytes, count); });
  switch (outcome) {
    case MultipartRanges::Outcome::More:
    case MultipartRanges::Outcome::Ended: return true;
    case MultipartRanges::Outcome::Refused: return false;  // the callback set the reason
    case MultipartRanges::Outcome::Broken: stop_ = BodyStop::Parts; return false;
  }
  return false;
}
