// The last stages of a chain, where a body comes to rest: a string in memory,
// or an open file that each piece is written to, hashed and counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/body_stage.h"
#include "net/hash_pipeline.h"
#include "net/sha256.h"
#include "platform/fs.h"

// The body is appended to *body, at most limit bytes of it: a body that grows
// past the limit keeps exactly its first limit bytes and gives 0.
class MemorySink final : public BodyStage {
 public:
  MemorySink(std::string* body, size_t limit) : BodyStage(nullptr), body_(body), limit_(limit) {}

  bool Piece(const uint8_t* data, size_t size) override;

 private:
  std::string* const body_;
  const size_t limit_;
  size_t received_ = 0;
};

// An open file a body is appended to: written, hashed and added to both
// counts.
struct BodyFile {
  plat::File* file = nullptr;
  Sha256Hasher* hasher = nullptr;
  int64_t* fileCount = nullptr;
  std::atomic<int64_t>* sharedCount = nullptr;
};

// Each piece is written, hashed (on a thread of its own for a large body) and
// counted; the piece that takes *fileCount past expectedSize stops the
// transfer (the caller then finds the size wrong).
class FileSink final : public BodyStage {
 public:
  // A resumed request (the file holds *fileCount bytes already) answered with
  // 200, the whole content: restartWhole empties the file and gives the
  // hasher to start afresh with (null when the file cannot be emptied: a
  // write failure). The sink then takes the count back from both counts and
  // keeps the body as a fresh whole download. Unset: the body is appended
  // after the old bytes.
  FileSink(const BodyFile& target, int64_t expectedSize,
           std::function<Sha256Hasher*()> restartWhole = nullptr);

  bool Head(const AnswerHead& head) override;
  bool Piece(const uint8_t* data, size_t size) override;
  // Waits for the hasher.
  void End(bool whole) override;

  // Writes and hashes bytes (the caller's own between two parts) without
  // counting them; false when the write failed.
  bool PutBeside(const uint8_t* data, size_t size);

 private:
  const BodyFile target_;
  const int64_t expectedSize_;
  const std::function<Sha256Hasher*()> restartWhole_;
  std::unique_ptr<HashPipeline> hashing_;
};
