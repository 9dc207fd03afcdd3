// Compressed chunks of a stored content: files/<sha256>.zchunks holds each
// chunk of the content's chunk index (files/<sha256>.chunks) compressed on its
// own, one after another in the index's order, so that a delta fetches only
// the missing chunks' compressed bytes by range. files/<sha256>.zindex says
// how long each stored chunk is; the signed list names its SHA-256
// ("zchunks"), so its lengths are trusted only once that digest holds.
//
// Index layout (integers little-endian):
//   "VZCHUNK1"                          8 bytes
//   chunk count                         u64, as in the chunk index
//   per chunk: LEB128 of (stored length * 2 + raw), where raw 1 means the chunk
//   is stored as it is (stored length = the chunk's length) and raw 0 means a
//   zlib stream of stored length bytes, fewer than the chunk's length.
// The .zchunks object is the stored chunks and nothing else: its size is the
// sum of the stored lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChunkIndex;

struct StoredChunk {
  uint32_t length = 0;  // bytes in the .zchunks object
  bool raw = false;     // stored as it is, not as a zlib stream
};

struct ZChunkIndex {
  std::vector<StoredChunk> chunks;  // in the chunk index's order
  int64_t objectSize = 0;           // sum of the stored lengths
};

// The index's bytes.
std::string ZChunkIndexBytes(const ZChunkIndex& index);

// Largest index the launcher accepts for a chunk index of that many chunks.
size_t ZChunkIndexLimit(size_t chunkCount);

// Reads an index of the chunks of index; false when it is not in the form
// above, lists another number of chunks, or gives a chunk a stored length that
// its form does not allow (0, a raw one not its length, a compressed one not
// shorter).
bool ParseZChunkIndex(const std::string& bytes, const ChunkIndex& chunks, ZChunkIndex* out);

// Turns one stored chunk back into its chunkLength bytes, appended to *out.
// A zlib stream must end exactly at its last byte and give exactly
// chunkLength bytes; it is never let make more. False when it does not.
bool RestoreChunk(const uint8_t* data, size_t size, const StoredChunk& stored,
                  uint32_t chunkLength, std::string* out);
