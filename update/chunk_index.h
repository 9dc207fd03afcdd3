// Content-defined chunks of a stored content and their index, the file
// "files/<sha256>.chunks" beside the content in the store. The publishing tool
// writes it; the launcher reads it and cuts its old copy of the file the same
// way, so that chunks it already has are not downloaded again.
//
// Chunks are cut where a gear rolling hash over the last 64 bytes has its top
// bits clear, with normalised chunking: a chunk shorter than the normal size
// needs more clear bits than a longer one, which keeps the sizes close to the
// normal size. The parameters travel in the index's header.
//
// Index layout (integers little-endian):
//   "VCHUNKS1"                          8 bytes
//   minimum, normal, maximum size       3 x u32
//   normalisation level, digest width   2 x u8, then 2 zero bytes
//   gear table seed                     u64
//   content size, chunk count           2 x u64
//   per chunk: length - 1 (LEB128), the first `digest width` bytes of its SHA-256
#pragma once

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

struct ChunkIndex {
  ChunkParams params;
  int64_t contentSize = 0;
  std::vector<ChunkRecord> chunks;  // in content order; lengths add up to contentSize
};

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

// The index's bytes.
std::string ChunkIndexBytes(const ChunkIndex& index);

// Largest index the launcher accepts for a content of that size: enough for
// the smallest chunks and the widest digests that it accepts.
size_t ChunkIndexLimit(int64_t contentSize);

// Reads an index; false when it is not in the form above, its parameters are
// outside what the launcher accepts, or it does not describe exactly
// contentSize bytes.
bool ParseChunkIndex(const std::string& bytes, int64_t contentSize, ChunkIndex* index);

// Same length and the same kept digest bytes.
bool SameChunk(const ChunkRecord& a, const ChunkRecord& b, uint8_t digestBytes);
