// The stage in front of a body's file: the pieces the transport hands over
// are gathered into chunks of kChunkSize, counted from the body's first byte,
// and each full chunk goes on as a whole, so that the bytes a request leaves
// do not depend on how the transport cuts the body.
#pragma once

#include <cstdint>
#include <memory>

#include "net/body_stage.h"

// No limit on the body's own length.
constexpr int64_t kNoBodyLimit = -1;

class ChunkGather final : public BodyStage {
 public:
  // bodyLimit: the most body bytes taken (a compressed body, a multipart
  // answer); the piece that passes it stops the transfer before its chunk
  // goes on.
  explicit ChunkGather(BodyStage& next, int64_t bodyLimit = kNoBodyLimit);

  static constexpr size_t kChunkSize = 65536;

  bool Piece(const uint8_t* data, size_t size) override;
  // Hands on the last, partial chunk; after a broken, stalled or quit
  // transfer too, so that what came is kept. A failed write on the way is
  // then the outcome.
  void End(bool whole) override;

 private:
  // Hands on the bytes gathered.
  bool Flush();

  const int64_t bodyLimit_;
  std::unique_ptr<uint8_t[]> chunk_;
  size_t fill_ = 0;
  int64_t taken_ = 0;
};
