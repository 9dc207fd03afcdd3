// A decoding stage in front of a body's file and hasher: the body is a zlib
// stream (files/<sha256>.z of the store) and what comes out of it is the
// content. The stage never hands out more than it was told it may, so a small
// body that would expand without end is stopped like an endless one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class InflateStage {
 public:
  InflateStage();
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
