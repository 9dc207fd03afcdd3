// Where the body of one answer goes and when its reading stops: the one body
// path of both platforms' HTTP sessions. The session's transport hands over the
// answer's status, then each piece of the body as it comes; the sink answers
// each with go on (true) or stop (false, the reason in Stopped()), and once the
// transport is done, Finish and Result give the request's result.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/body_receiver.h"
#include "net/hash_pipeline.h"
#include "net/rate_limit.h"
#include "net/sha256.h"
#include "net/stall_rule.h"
#include "platform/fs.h"

enum class BodyStop {
  None,    // go on
  Status,  // an answer whose body is not read: not 200 or 206, or 200 to a range request
  Limit,   // a body in memory grew past its limit
  Write,   // the file refused a write
  Quit,    // QuitRequested
  Enough,  // the file's count went past the expected size
  Corrupt, // a compressed body that does not decode (or has bytes after its end)
  Encoding,  // the body is encoded (Content-Encoding other than identity)
  Stalled,   // a file transfer moved less than its minimum rate
  Parts,     // a multipart answer whose parts are not the ranges asked for
  OneRange,  // a request for several ranges answered with one range
};

class InflateStage;
class MultipartRanges;

// A body appended to an open file: written, hashed and added to both counts.
struct BodyFile {
  plat::File* file = nullptr;
  Sha256Hasher* hasher = nullptr;
  int64_t* fileCount = nullptr;
  std::atomic<int64_t>* sharedCount = nullptr;
  int64_t expectedSize = 0;    // reading stops after the chunk that takes *fileCount past it
  bool refuseWhole = false;    // a range request: a 200 answer is not read
  RateLimit* rateLimit = nullptr;  // null: no limit
  StallRule stall{};               // windowMs 0: no stall detection
  // A resumed request (the file holds *fileCount bytes already) answered with
  // 200, the whole content: empties the file and gives the hasher to start
  // afresh with (null when the file cannot be emptied: a write failure). The
  // sink then takes the count back from both counts and keeps the body as a
  // fresh whole download. Unset: the body is appended after the old bytes.
  std::function<Sha256Hasher*()> restartWhole = nullptr;
  // When set, the body is a zlib stream decoded on its way to the file: what
  // is written, hashed and counted is the content, which may never pass
  // expectedSize (nothing past it is written), and the body itself stops once
  // it passes bodyLimit bytes.
  InflateStage* inflate = nullptr;
  int64_t bodyLimit = 0;
  // When set, the body answers a request for several ranges: a
  // multipart/byteranges body cut into its parts (a 206 of any other type
  // stops with OneRange), and only the parts' bytes are written, hashed and
  // counted. Before part i's first byte, beforePart(i, put) may write bytes of
  // its own in between (put writes and hashes them in order, without counting);
  // false stops the transfer as a failed write.
  MultipartRanges* parts = nullptr;
  std::function<bool(size_t, const std::function<bool(const uint8_t*, size_t)>&)> beforePart =
      nullptr;
  // The time the stall window is measured in; unset: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock = nullptr;
};

class BodySink final : public BodyReceiver {
 public:
  // The body is appended to *body, at most limit bytes of it. With a rate
  // limit (a content of the store held in memory), the body's pieces go
  // through it and QuitRequested ends the transfer. The stall rule holds for
  // it as for a file (windowMs 0: none).
  BodySink(std::string* body, size_t limit, RateLimit* rateLimit = nullptr, StallRule stall = {0, 0});
  // The body is appended to the file. Pieces are gathered into chunks of
  // kChunkSize, counted from the body's first byte, and each full chunk is
  // written, hashed and counted as a whole; so the bytes a request leaves do
  // not depend on how the transport cuts the body.
  explicit BodySink(const BodyFile& target);
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;

  static constexpr size_t kChunkSize = 65536;

  // The answer's status, before any of its body; false when the body must not
  // be read.
  // An encoding other than identity (or none) refuses the body: the launcher
  // asks for identity and checks the bytes as they are on the server.
  void TakeContentEncoding(const std::u16string& encoding) override;
  void TakeContentType(const std::u16string& type) override { contentType_ = type; }
  bool TakeStatus(int status) override;
  bool StatusTaken() const override { return statusTaken_; }

  // One piece of the body. After it the shared rate limit is taken for its
  // bytes, and when QuitRequested is set the bytes in hand are written and the
  // transfer stops. A body in memory keeps exactly its first limit bytes.
  bool Take(const void* data, size_t size) override;

  // Ends a transfer that brings nothing once it has stalled, and a file
  // transfer once QuitRequested is set (the bytes in hand are kept); a body
  // in memory goes on after a quit.
  bool StopIfDue() override;
  int SilenceLimitMs() const override;

  // The largest piece the transport should read at once: under a rate limit
  // about an eighth of a second of the whole limit, so that no connection
  // waits long for its turn.
  size_t PieceLimit() const override;

  // The transport is done (the body ended, broke off or was stopped): writes
  // the bytes in hand, unless a write failed, and waits for the hasher.
  void Finish();

  BodyStop Stopped() const { return stop_; }
  // The system's error code of the write that failed (Stopped() Write).
  uint32_t WriteError() const { return writeError_; }
  bool HasStopped() const override { return stop_ != BodyStop::None; }

  // When the status came (the steady clock), and the body's bytes taken so
  // far: what the session measures its link by.
  std::chrono::steady_clock::time_point StatusTakenAt() const { return statusAt_; }
  int64_t BodyBytes() const { return body_ ? static_cast<int64_t>(received_) : bodyCount_; }

  // The request's result after Finish: what the sink stopped for (the status,
  // 0 with a reason in *failure for a body past its limit, -1 for a failed
  // write or quitting), otherwise the transport's own result and reason.
  int Result(int transportResult, std::u16string* failure) const;

 private:
  // Writes, hashes and counts the bytes gathered; false (with the reason in
  // stop_) when the transfer must end.
  bool WriteChunk();
  // Writes, hashes and counts content bytes.
  bool WriteOut(const uint8_t* data, size_t size);
  // Writes and hashes bytes (the caller's own between two parts) without counting them.
  bool WriteBeside(const uint8_t* data, size_t size);
  // Hands the gathered body to the multipart stage.
  bool WriteParts(const uint8_t* data, size_t size);
  bool WritesToFile() const { return target_.file != nullptr; }
  // Counts bytes into the stall window; true (with stop_) when the window
  // that just ended moved too little.
  bool Stalls(size_t bytes);
  std::chrono::steady_clock::time_point Now() const;

  // memory
  std::string* body_ = nullptr;
  size_t limit_ = 0;
  RateLimit* memoryRate_ = nullptr;
  size_t received_ = 0;
  // file
  BodyFile target_;
  std::unique_ptr<HashPipeline> hashing_;
  std::unique_ptr<uint8_t[]> chunk_;
  size_t chunkFill_ = 0;
  int64_t bodyCount_ = 0;  // body bytes taken (a compressed body's)

  bool statusTaken_ = false;
  int status_ = 0;
  std::u16string encoding_;
  std::u16string contentType_;
  std::chrono::steady_clock::time_point statusAt_{};
  // stall window
  std::chrono::steady_clock::time_point windowStart_;
  int64_t windowBytes_ = 0;
  int64_t stalledBytes_ = 0;  // what the window that stalled moved
  BodyStop stop_ = BodyStop::None;
  uint32_t writeError_ = 0;
};
