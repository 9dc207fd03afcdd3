#include "update/list/chunk_index.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'C', 'H', 'U', 'N', 'K', 'S', '1'};
constexpr size_t kHeaderSize = kChunkIndexHeaderBytes;
constexpr size_t kMaxLengthBytes = 3;  // LEB128 of a length up to kMaxMaxSize
// What the launcher accepts.
constexpr uint32_t kLeastMinSize = 1024;
constexpr uint32_t kMaxMaxSize = 1u << 20;
constexpr uint8_t kLeastDigestBytes = 2;
constexpr size_t kIndexCeiling = 64u << 20;

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t GetU64(const uint8_t* p) {
  return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

bool AcceptedParams(const ChunkParams& p) {
  if (p.minSize < kLeastMinSize || p.minSize > p.normalSize || p.normalSize > p.maxSize ||
      p.maxSize > kMaxMaxSize) {
    return false;
  }
  if ((p.normalSize & (p.normalSize - 1)) != 0) return false;
  int bits = NormalSizeBits(p.normalSize);
  if (p.level > 4 || bits - p.level < 1) return false;
  return p.digestBytes >= kLeastDigestBytes && p.digestBytes <= kMaxChunkDigestBytes;
}

}  // namespace

std::string ChunkIndexBytes(const ChunkIndex& index) {
  const ChunkParams& p = index.params;
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, p.minSize);
  PutU32(out, p.normalSize);
  PutU32(out, p.maxSize);
  out += static_cast<char>(p.level);
  out += static_cast<char>(p.digestBytes);
  out.append(2, '\0');
  PutU64(out, p.gearSeed);
  PutU64(out, static_cast<uint64_t>(index.contentSize));
  PutU64(out, index.chunks.size());
  for (const ChunkRecord& chunk : index.chunks) AppendChunkRecord(out, chunk, p.digestBytes);
  return out;
}

void AppendChunkRecord(std::string& out, const ChunkRecord& chunk, uint8_t digestBytes) {
  uint32_t length = chunk.length - 1;  // lengths are at least 1
  do {
    uint8_t byte = length & 0x7F;
    length >>= 7;
    out += static_cast<char>(length ? byte | 0x80 : byte);
  } while (length);
  // A record keeps kMaxChunkDigestBytes; params that ask for more (refused
  // by the reader) get zeros past them rather than bytes from beyond it.
  size_t kept = std::min<size_t>(digestBytes, kMaxChunkDigestBytes);
  out.append(reinterpret_cast<const char*>(chunk.digest), kept);
  out.append(digestBytes - kept, '\0');
}

size_t ChunkIndexLimit(int64_t contentSize) {
  if (contentSize < 0) return kHeaderSize;
  uint64_t most = static_cast<uint64_t>(contentSize) / kLeastMinSize + 1;
  uint64_t limit = kHeaderSize + most * (kMaxLengthBytes + kMaxChunkDigestBytes);
  return static_cast<size_t>(limit < kIndexCeiling ? limit : kIndexCeiling);
}

bool ParseChunkIndexHeader(const std::string& bytes, int64_t contentSize, ChunkParams* out,
                           uint64_t* chunkCount) {
  if (bytes.size() < kHeaderSize) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return false;
  ChunkParams params;
  params.minSize = GetU32(p + 8);
  params.normalSize = GetU32(p + 12);
  params.maxSize = GetU32(p + 16);
  params.level = p[20];
  params.digestBytes = p[21];
  if (p[22] != 0 || p[23] != 0 || !AcceptedParams(params)) return false;
  params.gearSeed = GetU64(p + 24);
  uint64_t size = GetU64(p + 32);
  uint64_t count = GetU64(p + 40);
  if (contentSize < 0 || size != static_cast<uint64_t>(contentSize)) return false;
  if (count > size / params.minSize + 1 || (size > 0 && count == 0)) return false;
  *out = params;
  *chunkCount = count;
  return true;
}

bool ParseChunkIndex(const std::string& bytes, int64_t contentSize, ChunkIndex* index) {
  if (bytes.size() < kHeaderSize || bytes.size() > ChunkIndexLimit(contentSize)) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  ChunkParams params;
  uint64_t count = 0;
  if (!ParseChunkIndexHeader(bytes, contentSize, &params, &count)) return false;
  const uint64_t size = static_cast<uint64_t>(contentSize);
  // Every chunk takes at least one length byte and its digest bytes, so the
  // count is bounded by the bytes that follow before any room is made for it.
  if (count > (bytes.size() - kHeaderSize) / (1u + params.digestBytes)) return false;

  std::vector<ChunkRecord> chunks;
  chunks.reserve(static_cast<size_t>(count));
  size_t at = kHeaderSize;
  uint64_t total = 0;
  for (uint64_t n = 0; n < count; ++n) {
    uint32_t length = 0;
    int shift = 0;
    for (;;) {
      if (at >= bytes.size() || shift > 14) return false;
      uint8_t byte = p[at++];
      length |= static_cast<uint32_t>(byte & 0x7F) << shift;
      shift += 7;
      if (!(byte & 0x80)) break;
    }
    ++length;
    bool last = n + 1 == count;
    if (length == 0 || length > params.maxSize || (!last && length < params.minSize)) return false;
    if (bytes.size() - at < params.digestBytes) return false;
    ChunkRecord record;
    record.length = length;
    std::memcpy(record.digest, p + at, params.digestBytes);
    at += params.digestBytes;
    total += length;
    if (total > size) return false;
    chunks.push_back(record);
  }
  if (at != bytes.size() || total != size) return false;
  index->params = params;
  index->contentSize = contentSize;
  index->chunks = std::move(chunks);
  return true;
}
