// The chunk index of a stored content, the file "files/<sha256>.chunks" beside
// the content in the store: the chunks that update/chunker.h cuts it into.
// The publishing tool writes it; the launcher reads it and cuts its old copy
// of the file the same way, so that chunks it already has are not downloaded
// again. The chunker's parameters travel in the index's header.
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

#include "update/delta/chunker.h"

struct ChunkIndex {
  ChunkParams params;
  int64_t contentSize = 0;
  std::vector<ChunkRecord> chunks;  // in content order; lengths add up to contentSize
};

// The index's bytes.
std::string ChunkIndexBytes(const ChunkIndex& index);

// Largest index the launcher accepts for a content of that size: enough for
// the smallest chunks and the widest digests that it accepts.
size_t ChunkIndexLimit(int64_t contentSize);

// One chunk's record as the index holds it: length - 1 as LEB128, then the
// first digestBytes bytes of its digest.
void AppendChunkRecord(std::string& out, const ChunkRecord& chunk, uint8_t digestBytes);

// The index's header alone (its first kChunkIndexHeaderBytes): false when it
// is not the header of an index the launcher accepts for contentSize bytes.
constexpr size_t kChunkIndexHeaderBytes = 48;
bool ParseChunkIndexHeader(const std::string& bytes, int64_t contentSize, ChunkParams* params,
                           uint64_t* chunkCount);

// Reads an index; false when it is not in the form above, its parameters are
// outside what the launcher accepts, or it does not describe exactly
// contentSize bytes.
bool ParseChunkIndex(const std::string& bytes, int64_t contentSize, ChunkIndex* index);
