// Content-defined chunks: a byte stream cut where a gear rolling hash over the
// last 64 bytes has its top bits clear, with normalised chunking: a chunk
// shorter than the normal size needs more clear bits than a longer one, which
// keeps the sizes close to the normal size. The publishing tool cuts each
// content to write its chunk index (update/chunk_index.h); the launcher cuts
// its old copy of a file the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChunkParams {
  uint32_t minSize = 0;
  uint32_t normalSize = 0;  // a power of two
  uint32_t maxSize = 0;
  uint8_t level = 0;        // bits added below the normal size, taken above it
  uint8_t digestBytes = 0;  // kept bytes of each chunk's SHA-256
  uint64_t gearSeed = 0;
};

// What the publishing tool writes.
ChunkParams DefaultChunkParams();

// The digest bytes of a chunk; only the first digestBytes count.
constexpr size_t kMaxChunkDigestBytes = 8;
struct ChunkRecord {
  uint32_t length = 0;
  uint8_t digest[kMaxChunkDigestBytes] = {};
};

// log2 of a normal size (a power of two): the bits a cut needs at that size.
int NormalSizeBits(uint32_t normalSize);

// Cuts a byte stream into chunks as it is fed.
class Chunker {
 public:
  explicit Chunker(const ChunkParams& params);
  // Appends every chunk that ends within the bytes fed so far.
  void Feed(const uint8_t* data, size_t size, std::vector<ChunkRecord>* out);
  // Appends the last chunk (the bytes after the last cut), if any.
  void Finish(std::vector<ChunkRecord>* out);

 private:
  void Cut(size_t length, std::vector<ChunkRecord>* out);

  ChunkParams params_;
  uint64_t gear_[256];
  uint64_t maskBelow_ = 0;  // used before the normal size
  uint64_t maskAbove_ = 0;  // used from the normal size on
  std::vector<uint8_t> pending_;  // bytes of the chunk being cut
  uint64_t hash_ = 0;
};

// Reads a whole file and cuts it; false when it cannot be opened or read, or
// is larger than mostSize (then nothing is read).
bool ChunkFile(const std::u16string& path, const ChunkParams& params,
               std::vector<ChunkRecord>* chunks, int64_t* size, int64_t mostSize = INT64_MAX);

// The same parameters in every field.
bool SameChunkParams(const ChunkParams& a, const ChunkParams& b);

// Same length and the same kept digest bytes.
bool SameChunk(const ChunkRecord& a, const ChunkRecord& b, uint8_t digestBytes);
