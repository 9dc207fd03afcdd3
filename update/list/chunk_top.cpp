#include "update/list/chunk_top.h"

#include <algorithm>
#include <cstring>

#include "net/sha256.h"
#include "update/list/leb128.h"
#include "update/list/zchunk_index.h"

namespace {

constexpr char kMagic[8] = {'V', 'C', 'H', 'U', 'N', 'K', 'T', '1'};
constexpr size_t kRuleBytes = 8;
constexpr size_t kFixedBytes = sizeof kMagic + kRuleBytes + kChunkIndexHeaderBytes + 8;
constexpr size_t kMostLebBytes = 5;  // of a u32
// A record's length takes at most 3 bytes: chunks are at most 1 MiB.
constexpr uint32_t kMostRecordLengthBytes = 3;
// What the launcher accepts.
constexpr uint8_t kMostBoundaryBits = 16;  // the two digest bytes every index keeps
constexpr uint8_t kLeastGroupDigestBytes = 4;
constexpr uint32_t kMostGroupChunks = 1u << 16;
constexpr size_t kTopCeiling = 16u << 20;

void PutLeb(std::string& out, uint64_t v) { PutLeb128(out, v); }

void PutLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A LEB128 of at most 32 bits at *at; false past the end or when longer.
bool GetLeb(const std::string& bytes, size_t* at, uint32_t* value) {
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* p = begin + std::min(*at, bytes.size());
  uint64_t v = 0;
  const bool read = GetLeb128(p, begin + bytes.size(), kMostLebBytes, &v);
  *at = static_cast<size_t>(p - begin);
  if (!read || v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

uint8_t HexValue(char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); }

bool Ends(const ChunkRecord& chunk, const GroupRule& rule) {
  const uint32_t mask = (1u << rule.boundaryBits) - 1;
  const uint32_t low = chunk.digest[0] | (static_cast<uint32_t>(chunk.digest[1]) << 8);
  return (low & mask) == mask;
}

bool AcceptedRule(const GroupRule& rule) {
  return rule.boundaryBits >= 1 && rule.boundaryBits <= kMostBoundaryBits &&
         rule.digestBytes >= kLeastGroupDigestBytes && rule.digestBytes <= kMostGroupDigestBytes &&
         rule.mostChunks >= 1 && rule.mostChunks <= kMostGroupChunks;
}

}  // namespace

GroupRule DefaultGroupRule() {
  GroupRule rule;
  rule.boundaryBits = 5;
  rule.digestBytes = 4;
  rule.mostChunks = 128;
  return rule;
}

std::vector<size_t> GroupEnds(const std::vector<ChunkRecord>& chunks, const GroupRule& rule) {
  std::vector<size_t> ends;
  size_t start = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i + 1 == chunks.size() || i + 1 - start >= rule.mostChunks || Ends(chunks[i], rule)) {
      ends.push_back(i + 1);
      start = i + 1;
    }
  }
  return ends;
}

void GroupDigest(const std::string& records, uint8_t digestBytes, uint8_t* out) {
  Sha256Hasher hasher;
  hasher.Feed(records.data(), records.size());
  const std::string hex = hasher.FinishHex();
  for (size_t i = 0; i < digestBytes && 2 * i + 1 < hex.size(); ++i)
    out[i] = static_cast<uint8_t>(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
}

std::vector<ChunkGroup> FormGroups(const std::vector<ChunkRecord>& chunks, uint8_t digestBytes,
                                   const GroupRule& rule, std::vector<std::string>* groupBytes) {
  std::vector<ChunkGroup> groups;
  std::string records;
  size_t start = 0;
  for (size_t end : GroupEnds(chunks, rule)) {
    records.clear();
    for (size_t i = start; i < end; ++i) AppendChunkRecord(records, chunks[i], digestBytes);
    ChunkGroup group;
    group.chunks = static_cast<uint32_t>(end - start);
    group.bytes = static_cast<uint32_t>(records.size());
    GroupDigest(records, rule.digestBytes, group.digest);
    groups.push_back(group);
    if (groupBytes) groupBytes->push_back(records);
    start = end;
  }
  return groups;
}

std::string ChunkTopBytes(const ChunkIndex& index, const std::string& indexBytes,
                          const GroupRule& rule, const ZChunkIndex* zindex) {
  std::string out(kMagic, sizeof kMagic);
  out += static_cast<char>(rule.boundaryBits);
  out += static_cast<char>(rule.digestBytes);
  out += static_cast<char>(zindex ? 1 : 0);
  out += '\0';
  PutLe(out, rule.mostChunks, 4);
  out.append(indexBytes, 0, kChunkIndexHeaderBytes);
  const std::vector<ChunkGroup> groups = FormGroups(index.chunks, index.params.digestBytes, rule);
  PutLe(out, groups.size(), 8);
  for (const ChunkGroup& group : groups) {
    PutLeb(out, group.chunks);
    PutLeb(out, group.bytes);
    out.append(reinterpret_cast<const char*>(group.digest), rule.digestBytes);
  }
  if (!zindex) return out;
  size_t chunk = 0;
  std::string entries;
  for (const ChunkGroup& group : groups) {
    entries.clear();
    uint64_t stored = 0;
    for (size_t end = chunk + group.chunks; chunk < end; ++chunk) {
      const StoredChunk& c = zindex->chunks[chunk];
      PutLeb(entries, static_cast<uint64_t>(c.length) * 2 + (c.raw ? 1 : 0));
      stored += c.length;
    }
    PutLeb(out, entries.size());
    PutLeb(out, stored);
  }
  return out;
}

size_t ChunkTopLimit(int64_t contentSize) {
  if (contentSize < 0) return kFixedBytes;
  const uint64_t groups = static_cast<uint64_t>(contentSize) / 1024 + 1;
  const uint64_t limit = kFixedBytes + groups * (4 * kMostLebBytes + kMostGroupDigestBytes);
  return static_cast<size_t>(limit < kTopCeiling ? limit : kTopCeiling);
}

bool ParseChunkTop(const std::string& bytes, int64_t contentSize, ChunkTop* top) {
  if (bytes.size() < kFixedBytes || bytes.size() > ChunkTopLimit(contentSize)) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || p[10] > 1 || p[11] != 0) return false;
  ChunkTop read;
  read.rule.boundaryBits = p[8];
  read.rule.digestBytes = p[9];
  read.rule.mostChunks = static_cast<uint32_t>(GetLe(p + 12, 4));
  if (!AcceptedRule(read.rule)) return false;
  read.indexHeader.assign(bytes, sizeof kMagic + kRuleBytes, kChunkIndexHeaderBytes);
  if (!ParseChunkIndexHeader(read.indexHeader, contentSize, &read.params, &read.chunkCount))
    return false;
  read.contentSize = contentSize;
  const uint64_t groupCount = GetLe(p + kFixedBytes - 8, 8);
  read.storedLengths = p[10] == 1;
  // The smallest group entry.
  const size_t least = 2 + read.rule.digestBytes + (read.storedLengths ? 2 : 0);
  if (groupCount > read.chunkCount || (read.chunkCount > 0 && groupCount == 0) ||
      groupCount > (bytes.size() - kFixedBytes) / least) {
    return false;
  }
  read.groups.reserve(static_cast<size_t>(groupCount));
  const uint32_t width = read.params.digestBytes;
  uint64_t chunks = 0;
  size_t at = kFixedBytes;
  for (uint64_t g = 0; g < groupCount; ++g) {
    ChunkGroup group;
    if (!GetLeb(bytes, &at, &group.chunks) || !GetLeb(bytes, &at, &group.bytes)) return false;
    if (group.chunks == 0 || group.chunks > read.rule.mostChunks) return false;
    const uint64_t n = group.chunks;
    if (group.bytes < n * (1 + width) || group.bytes > n * (kMostRecordLengthBytes + width))
      return false;
    if (bytes.size() - at < read.rule.digestBytes) return false;
    std::memcpy(group.digest, p + at, read.rule.digestBytes);
    at += read.rule.digestBytes;
    chunks += n;
    if (chunks > read.chunkCount) return false;
    read.groups.push_back(group);
  }
  if (chunks != read.chunkCount) return false;
  uint64_t stored = 0;
  for (ChunkGroup& group : read.groups) {
    if (!read.storedLengths) break;
    // An entry takes 1 to 5 bytes, a stored chunk at least one.
    if (!GetLeb(bytes, &at, &group.zindexBytes) || group.zindexBytes < group.chunks ||
        group.zindexBytes > uint64_t{group.chunks} * kMostLebBytes) {
      return false;
    }
    uint32_t groupStored = 0;
    if (!GetLeb(bytes, &at, &groupStored) || groupStored < group.chunks) return false;
    group.storedBytes = groupStored;
    stored += groupStored;
    if (stored > static_cast<uint64_t>(contentSize)) return false;
  }
  if (at != bytes.size()) return false;
  *top = std::move(read);
  return true;
}

int64_t IndexSizeOf(const ChunkTop& top) {
  int64_t size = static_cast<int64_t>(kChunkIndexHeaderBytes);
  for (const ChunkGroup& group : top.groups) size += group.bytes;
  return size;
}
