#include "net/inflate_stage.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr size_t kOutSize = 65536;

}  // namespace

struct InflateStage::Stream {
  z_stream z;
  bool ready = false;
};

InflateStage::InflateStage() : stream_(std::make_unique<Stream>()), out_(new uint8_t[kOutSize]) {
  // zlib reads the allocator fields during inflateInit; zero selects its default allocator.
  std::memset(&stream_->z, 0, sizeof stream_->z);
  stream_->ready = inflateInit(&stream_->z) == Z_OK;
  if (!stream_->ready) broken_ = true;
}

InflateStage::InflateStage(const uint8_t* dictionary, size_t size)
    : stream_(std::make_unique<Stream>()), out_(new uint8_t[kOutSize]) {
  std::memset(&stream_->z, 0, sizeof stream_->z);
  stream_->ready = inflateInit2(&stream_->z, -15) == Z_OK;
  const size_t window = 32 * 1024;
  if (stream_->ready && size > 0) {
    const size_t kept = size < window ? size : window;
    broken_ = inflateSetDictionary(&stream_->z, dictionary + size - kept,
                                   static_cast<uInt>(kept)) != Z_OK;
  }
  if (!stream_->ready) broken_ = true;
}

InflateStage::~InflateStage() {
  if (stream_->ready) inflateEnd(&stream_->z);
}

InflateStage::Outcome InflateStage::Push(const uint8_t* data, size_t size, int64_t outputLimit,
                                         const std::function<bool(const uint8_t*, size_t)>& output) {
  if (broken_) return Outcome::Corrupt;
  if (ended_) {
    // An empty push after the end is harmless, but one more byte breaks the stream.
    if (size == 0) return Outcome::Ended;
    broken_ = true;
    return Outcome::Corrupt;
  }
  z_stream& z = stream_->z;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = 0;
  for (;;) {
    // zlib's counts are 32-bit: the input goes in slices.
    if (z.avail_in == 0) {
      const size_t slice = size > (1u << 30) ? (1u << 30) : size;
      z.avail_in = static_cast<uInt>(slice);
      size -= slice;
    }
    z.next_out = out_.get();
    z.avail_out = static_cast<uInt>(kOutSize);
    const int status = inflate(&z, Z_NO_FLUSH);
    const size_t made = kOutSize - z.avail_out;
    // Z_BUF_ERROR without output only means no progress was possible, as when the previous round
    // exactly filled the buffer.
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && made == 0)) {
      broken_ = true;
      return Outcome::Corrupt;
    }
    if (made > 0) {
      // The crossing piece is withheld whole: with a limit of 100000, the first 65536 bytes pass
      // and a second full piece gives TooLong.
      if (produced_ + static_cast<int64_t>(made) > outputLimit) {
        broken_ = true;
        return Outcome::TooLong;
      }
      produced_ += static_cast<int64_t>(made);
      if (!output(out_.get(), made)) {
        broken_ = true;
        return Outcome::Refused;
      }
    }
    if (status == Z_STREAM_END) {
      ended_ = true;
      if (z.avail_in > 0 || size > 0) {
        broken_ = true;
        return Outcome::Corrupt;
      }
      return Outcome::Ended;
    }
    // Output room left over means zlib holds nothing more for the input given.
    if (status == Z_BUF_ERROR || (z.avail_in == 0 && size == 0 && z.avail_out != 0)) break;
  }
  return Outcome::More;
}

bool InflateBody::Piece(const uint8_t* data, size_t size) {
  const InflateStage::Outcome outcome = inflate_.Push(
      data, size, limit_, [this](const uint8_t* made, size_t count) { return next_->Piece(made, count); });
  switch (outcome) {
    case InflateStage::Outcome::More:
    case InflateStage::Outcome::Ended: return true;
    case InflateStage::Outcome::Refused: return false;  // the next stage set the reason
    case InflateStage::Outcome::TooLong: return Stop(BodyStop::Enough, Outcome().status);
    case InflateStage::Outcome::Corrupt:
      return Stop(BodyStop::Corrupt, Outcome().status, u"the compressed body does not decode");
  }
  return false;
}

void InflateBody::End(bool whole) {
  if (Outcome().stop == BodyStop::Enough) Outcome().failure = u"the compressed body holds more than listed";
  next_->End(whole);
}
