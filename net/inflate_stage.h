// A decoding stage in front of a body's file and hasher: the body is a zlib
// stream (files/<sha256>.z of the store) and what comes out of it is the
// content. The stage never hands out more than it was told it may, so a small
// body that would expand without end is stopped like an endless one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/body_stage.h"

class InflateStage {
 public:
  InflateStage();
  // A raw deflate stream (no zlib header or trailer) that goes on from
  // content already known: dictionary is the content's last bytes before it
  // (at most 32 KiB count), which its back-references may reach into.
  InflateStage(const uint8_t* dictionary, size_t size);
  ~InflateStage();
  InflateStage(const InflateStage&) = delete;
  InflateStage& operator=(const InflateStage&) = delete;

  enum class Outcome {
    More,     // every input byte taken, the stream goes on
    Ended,    // the stream's end came, with no byte after it
    Corrupt,  // not a zlib stream, a bad checksum, or bytes after its end
    TooLong,  // the content would pass the output limit: nothing past it was handed out
    Refused,  // the output callback said stop
  };

  // Decodes the bytes and hands the content to output in pieces of at most
  // 64 KiB; output answers false to stop. outputLimit bounds the content of
  // the whole stream.
  Outcome Push(const uint8_t* data, size_t size, int64_t outputLimit,
               const std::function<bool(const uint8_t*, size_t)>& output);

  bool Ended() const { return ended_; }
  int64_t OutputCount() const { return produced_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::unique_ptr<uint8_t[]> out_;
  bool ended_ = false;
  bool broken_ = false;
  int64_t produced_ = 0;
};

// The stage that decodes a body that is a zlib stream: what goes on is the
// content, which may never pass contentLimit bytes (nothing past it goes on).
// A body that does not decode stops with its status and a reason.
class InflateBody final : public BodyStage {
 public:
  InflateBody(BodyStage& next, int64_t contentLimit) : BodyStage(&next), limit_(contentLimit) {}

  bool Piece(const uint8_t* data, size_t size) override;
  // A body or a content past its limit is told as a compressed body that
  // holds more than listed.
  void End(bool whole) override;

 private:
  InflateStage inflate_;
  const int64_t limit_;
};
