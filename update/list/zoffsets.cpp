/*
 * Turns the end offsets of chunks in a zlib stream into a compact list of lengths, and reads such
 * a list back. Writing stores each end as its distance from the one before. Reading checks the
 * list against the chunk index and the compressed size, and fills the caller's result only once
 * everything matches.
 */
#include "update/list/zoffsets.h"

#include <cstring>

#include "update/list/chunk_index.h"
#include "update/list/leb128.h"
#include "update/list/zchunk_index.h"

namespace {

constexpr char kMagic[8] = {'V', 'Z', 'O', 'F', 'F', 'S', '0', '1'};
constexpr size_t kHeaderBytes = 16;
constexpr size_t kMostEntryBytes = 5;  // LEB128 of a value below 2^35

void PutLeb(std::string& out, uint64_t v) { PutLeb128(out, v); }

bool GetLeb(const uint8_t*& p, const uint8_t* end, uint64_t* v) {
  return GetLeb128(p, end, kMostEntryBytes, v);
}

}  // namespace

std::string ZOffsetsBytes(const std::vector<int64_t>& ends) {
  std::string out(kMagic, sizeof kMagic);
  const uint64_t count = ends.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  int64_t at = kZlibHeaderBytes;
  for (int64_t end : ends) {
    // Ends 12 and 300 are stored as 10 (12 - 2) and 288 (300 - 12), giving the bytes 0A, then A0
    // 02. An end below the one before would wrap to a huge length.
    PutLeb(out, static_cast<uint64_t>(end - at));
    at = end;
  }
  return out;
}

size_t ZOffsetsLimit(size_t chunkCount) { return kHeaderBytes + chunkCount * kMostEntryBytes; }

bool ParseZOffsets(const std::string& bytes, const ChunkIndex& index, int64_t compressedSize,
                   ZChunkIndex* out) {
  out->chunks.clear();
  out->objectSize = 0;
  // The lower bound is tested first because the magic and the count are then read without further
  // length checks.
  if (bytes.size() < kHeaderBytes || bytes.size() > ZOffsetsLimit(index.chunks.size()) ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + sizeof kMagic;
  const uint8_t* end = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size();
  uint64_t count = 0;
  for (int i = 0; i < 8; ++i) count |= static_cast<uint64_t>(p[i]) << (8 * i);
  p += 8;
  if (count != index.chunks.size()) return false;
  const int64_t room = compressedSize - kZlibHeaderBytes - kZlibTrailerBytes;
  ZChunkIndex read;
  read.chunks.reserve(index.chunks.size());
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    uint64_t length = 0;
    if (!GetLeb(p, end, &length) || length == 0 || length > UINT32_MAX ||
        length > static_cast<uint64_t>(room - read.objectSize))
      return false;
    read.chunks.push_back({static_cast<uint32_t>(length), false});
    read.objectSize += static_cast<int64_t>(length);
  }
  // A compressedSize below 6 makes room negative, which no sum of lengths equals, so it fails
  // here.
  if (p != end || read.objectSize != room) return false;
  *out = std::move(read);
  return true;
}
