/*
 * Converts between the list of stored chunk lengths and its compact byte form, and turns a stored
 * chunk back into content. Parsing holds every entry against the content's own chunk index, so the
 * two must describe the same chunks in the same order. RestoreChunk then takes one parsed entry
 * with that chunk's bytes.
 */
#include "update/list/zchunk_index.h"

#include <cstring>

#include "net/inflate_stage.h"
#include "update/list/chunk_index.h"
#include "update/list/leb128.h"

namespace {

constexpr char kMagic[8] = {'V', 'Z', 'C', 'H', 'U', 'N', 'K', '1'};
constexpr size_t kHeaderBytes = 16;
// A 32-bit length doubled plus the raw bit stays below 2^33, within the 35 bits that five groups
// of seven hold.
constexpr size_t kMostEntryBytes = 5;  // LEB128 of a value below 2^35

void PutLeb(std::string& out, uint64_t v) { PutLeb128(out, v); }

bool GetLeb(const uint8_t*& p, const uint8_t* end, uint64_t* v) {
  return GetLeb128(p, end, kMostEntryBytes, v);
}

}  // namespace

std::string ZChunkIndexBytes(const ZChunkIndex& index) {
  std::string out(kMagic, sizeof kMagic);
  uint64_t count = index.chunks.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  // A raw chunk of 100 bytes gives 201, written as C9 01; a compressed one of 60 bytes gives 120,
  // the single byte 78. The length is widened before doubling so that its top bit is not lost.
  for (const StoredChunk& chunk : index.chunks)
    PutLeb(out, static_cast<uint64_t>(chunk.length) * 2 + (chunk.raw ? 1 : 0));
  return out;
}

size_t ZChunkIndexLimit(size_t chunkCount) { return kHeaderBytes + chunkCount * kMostEntryBytes; }

bool ParseZChunkIndex(const std::string& bytes, const ChunkIndex& chunks, ZChunkIndex* out) {
  // Cleared first and filled only at the end, so a refused index leaves *out empty.
  out->chunks.clear();
  out->objectSize = 0;
  if (bytes.size() < kHeaderBytes || bytes.size() > ZChunkIndexLimit(chunks.chunks.size()) ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + sizeof kMagic;
  const uint8_t* end = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size();
  uint64_t count = 0;
  for (int i = 0; i < 8; ++i) count |= static_cast<uint64_t>(p[i]) << (8 * i);
  p += 8;
  if (count != chunks.chunks.size()) return false;
  ZChunkIndex index;
  index.chunks.reserve(chunks.chunks.size());
  for (const ChunkRecord& chunk : chunks.chunks) {
    uint64_t value = 0;
    if (!GetLeb(p, end, &value)) return false;
    StoredChunk stored;
    stored.raw = value & 1;
    const uint64_t length = value >> 1;
    // Checked at 64 bits, before the narrowing below could cut a large value down to a fitting
    // one. A chunk of one byte can only be raw, as no length is both above 0 and below 1.
    if (length == 0 || (stored.raw ? length != chunk.length : length >= chunk.length)) return false;
    stored.length = static_cast<uint32_t>(length);
    index.objectSize += stored.length;
    index.chunks.push_back(stored);
  }
  // Bytes left after the last entry refuse the index.
  if (p != end) return false;
  *out = std::move(index);
  return true;
}

bool RestoreChunk(const uint8_t* data, size_t size, const StoredChunk& stored,
                  uint32_t chunkLength, std::string* out) {
  if (size != stored.length) return false;
  if (stored.raw) {
    if (size != chunkLength) return false;
    out->append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  // Inflated bytes reach *out as they are made, so a failure has to cut it back to this size,
  // keeping the chunks appended earlier.
  const size_t before = out->size();
  InflateStage inflate;
  const InflateStage::Outcome outcome =
      inflate.Push(data, size, chunkLength, [out](const uint8_t* made, size_t count) {
        out->append(reinterpret_cast<const char*>(made), count);
        return true;
      });
  if (outcome != InflateStage::Outcome::Ended || inflate.OutputCount() != chunkLength) {
    out->resize(before);
    return false;
  }
  return true;
}
