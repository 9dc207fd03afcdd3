// Compressed objects of the store: files/<sha256>.z holds a content as one
// zlib stream, for launchers that decode it as it arrives. A content is only
// stored compressed where that saves at least kLeastSavingPercent; the raw
// files/<sha256> stays in every case, for launchers that know no other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class InflateStage;
struct ChunkParams;
class Sha256Hasher;

constexpr int kLeastSavingPercent = 3;

// The name of a content's compressed object inside files/.
std::u16string CompressedObjectName(const std::string& sha256);

// Compresses source into target (its folder must exist) when that is worth it,
// checking on the way that source has the expected size and digest. *stored is
// the object's size, or 0 when compression did not save enough (then nothing
// is written; a content whose first MiB does not compress is given up there).
// Empty on success, otherwise what went wrong; no temporary file is left.
// Level 6 of deflate by default: levels above it gain a per cent or less on
// game data and take twice the time.
constexpr int kDefaultLevel = 6;

// How the object is made. chunks: the lengths of the content's chunks, in
// order, or null; with them (or, without them, with the chunks that cutWith
// cuts the content into on the way) the stream reaches a sync point at the end
// of each chunk (the last at the end of its final block), and *chunkEnds gets
// each chunk's end as an offset into the object (update/list/zoffsets.h).
struct CompressionWay {
  int level = kDefaultLevel;  // of deflate, 1 to 9
  const std::vector<uint32_t>* chunks = nullptr;
  const ChunkParams* cutWith = nullptr;
  std::vector<int64_t>* chunkEnds = nullptr;
};
std::string StoreCompressedCopy(const std::u16string& source, const std::u16string& target,
                                int64_t size, const std::string& sha256, int64_t* stored,
                                const CompressionWay& way = {});

// What is wrong with a stream whose input has all been decoded into hasher
// without a fault: it did not end, or it does not hold exactly size bytes of
// the digest; empty when it does.
std::string DecodedStreamProblem(const InflateStage& inflate, int64_t size, Sha256Hasher& hasher,
                                 const std::string& sha256);

// Decodes the object and checks that it holds exactly size bytes of the
// digest. Empty when it does, otherwise what is wrong.
std::string CheckCompressedObject(const std::u16string& path, int64_t size,
                                  const std::string& sha256);
