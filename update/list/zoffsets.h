// Where each chunk begins inside a content's compressed object: the publisher
// deflates files/<sha256>.z in one pass and ends a deflate block with a sync
// flush at every boundary of the content's chunk index (files/<sha256>.chunks),
// so the object stays one ordinary zlib stream, and files/<sha256>.zoffsets
// says how many bytes of it each chunk takes. A delta then fetches the missing
// chunks as byte ranges of the .z and inflates each run with a raw inflater
// primed with the 32 KiB of the content before it, which its part already
// holds: the fetched chunks are compressed with what came before them as
// context. The signed list names the object's SHA-256 ("zoffsets"), so its
// lengths are trusted only once that digest holds.
//
// Layout (integers little-endian):
//   "VZOFFS01"                          8 bytes
//   chunk count                         u64, as in the chunk index
//   per chunk: LEB128 of its length in the .z: the first begins after the
//   two bytes of the zlib header, each ends at a sync point, the last at the
//   end of the final deflate block, just before the four bytes of Adler-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChunkIndex;
struct ZChunkIndex;

constexpr int64_t kZlibHeaderBytes = 2;
constexpr int64_t kZlibTrailerBytes = 4;

// The object's bytes for chunks that end at ends (offsets in the .z, one per
// chunk, increasing, the first past the zlib header).
std::string ZOffsetsBytes(const std::vector<int64_t>& ends);

// Largest object the launcher accepts for a chunk index of that many chunks.
size_t ZOffsetsLimit(size_t chunkCount);

// Reads the object as stored lengths of the chunks of index (each chunk a
// stretch of one deflate stream, never raw); false when it is not in the form
// above, lists another number of chunks, gives a chunk no bytes, or does not
// fill a .z of compressedSize bytes exactly (header, chunks, trailer).
bool ParseZOffsets(const std::string& bytes, const ChunkIndex& index, int64_t compressedSize,
                   ZChunkIndex* out);
