#include "update/delta/chunker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "base/text.h"
#include "base/thread_work.h"
#include "net/sha256.h"
#include "platform/fs.h"

namespace {

uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top `bits` bits: with the hash shifted left by one per byte, they depend
// on the last 64 bytes.
uint64_t TopBits(int bits) { return bits <= 0 ? 0 : ~0ull << (64 - bits); }

}  // namespace

int NormalSizeBits(uint32_t normalSize) {
  int bits = 0;
  while ((1u << (bits + 1)) <= normalSize && bits < 31) ++bits;
  return bits;
}

ChunkParams DefaultChunkParams() {
  ChunkParams p;
  // Chosen with bench/chunk_params_bench: small chunks keep the bytes around
  // an edit few, and two digest bytes suffice because a chunk is only taken
  // from the old file together with a neighbour that matches as well.
  p.minSize = 1024;
  p.normalSize = 4096;
  p.maxSize = 16384;
  p.level = 2;
  p.digestBytes = 2;
  p.gearSeed = 0x566F72616E640001ull;  // "Vorand", 1
  return p;
}

Chunker::Chunker(const ChunkParams& params) : params_(params) {
  uint64_t state = params.gearSeed;
  for (uint64_t& g : gear_) g = SplitMix64(state);
  int bits = NormalSizeBits(params.normalSize);
  maskBelow_ = TopBits(bits + params.level);
  maskAbove_ = TopBits(bits - params.level);
  pending_.reserve(params.maxSize);
}

void Chunker::Cut(size_t length, std::vector<ChunkRecord>* out) {
  ChunkRecord record;
  record.length = static_cast<uint32_t>(length);
  // Without digest bytes only the cuts count (the publisher's sync points).
  if (params_.digestBytes > 0) {
    Sha256Hasher hasher;
    hasher.Feed(pending_.data(), length);
    uint8_t digest[32];
    if (LowerHexToBytes(hasher.FinishHex(), digest))
      std::copy(digest, digest + params_.digestBytes, record.digest);
  }
  out->push_back(record);
  pending_.clear();
  hash_ = 0;
}

void Chunker::Feed(const uint8_t* data, size_t size, std::vector<ChunkRecord>* out) {
  const size_t minSize = params_.minSize, normalSize = params_.normalSize,
               maxSize = params_.maxSize;
  size_t i = 0;
  while (i < size) {
    size_t have = pending_.size();
    if (have < minSize) {
      // No cut before the minimum size, so those bytes are not hashed.
      size_t take = std::min(size - i, minSize - have);
      pending_.insert(pending_.end(), data + i, data + i + take);
      i += take;
      continue;
    }
    size_t limit = std::min(size - i, maxSize - have);
    size_t j = 0;
    bool cut = false;
    uint64_t hash = hash_;
    for (; j < limit && have + j < normalSize; ++j) {
      hash = (hash << 1) + gear_[data[i + j]];
      if ((hash & maskBelow_) == 0) {
        cut = true;
        ++j;
        break;
      }
    }
    if (!cut) {
      for (; j < limit; ++j) {
        hash = (hash << 1) + gear_[data[i + j]];
        if ((hash & maskAbove_) == 0) {
          cut = true;
          ++j;
          break;
        }
      }
    }
    hash_ = hash;
    pending_.insert(pending_.end(), data + i, data + i + j);
    i += j;
    if (cut || pending_.size() == maxSize) Cut(pending_.size(), out);
  }
}

void Chunker::Finish(std::vector<ChunkRecord>* out) {
  if (!pending_.empty()) Cut(pending_.size(), out);
}

namespace {

constexpr size_t kReadBlock = 1u << 20;
constexpr int64_t kLeastPiece = 16ll << 20;  // files below two pieces are cut on one thread

// The chunks of [start, ...) as if a cut were at start, up to and including the
// first chunk that ends at or after stop (or at the end of the file). Each
// record's end offset goes to ends. False when the file cannot be read.
bool CutFrom(const std::u16string& path, const ChunkParams& params, int64_t start, int64_t stop,
             int64_t fileSize, std::vector<ChunkRecord>* chunks, std::vector<int64_t>* ends,
             const std::vector<int64_t>* meetAt = nullptr) {
  plat::File file;
  if (!file.Open(path, plat::OpenMode::ReadSequential) || !file.Seek(start)) return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadBlock]);
  Chunker chunker(params);
  int64_t at = start;  // end of the last chunk recorded
  int64_t read = start;
  size_t seen = chunks->size();
  auto take = [&]() {
    // True once done: past stop, or at a cut that meetAt also has.
    for (; seen < chunks->size(); ++seen) {
      at += (*chunks)[seen].length;
      ends->push_back(at);
      bool met = meetAt && std::binary_search(meetAt->begin(), meetAt->end(), at);
      if (at >= stop || met) {
        chunks->resize(seen + 1);
        return true;
      }
    }
    return false;
  };
  while (read < fileSize) {
    int64_t got = file.Read(buffer.get(), kReadBlock);
    if (got <= 0) return false;
    read += got;
    chunker.Feed(buffer.get(), static_cast<size_t>(got), chunks);
    if (take()) return true;
  }
  chunker.Finish(chunks);
  take();
  return true;
}

// Cuts each piece on a thread of its own, each as if a cut were at its start.
// The cuts from the start of the file on depend only on where the last cut
// was, so they are those of a piece from the first cut that both share: the
// pieces are joined there, after cutting on from the previous piece's end
// until such a cut is met (a few chunks).
bool CutInPieces(const std::u16string& path, const ChunkParams& params, int64_t size,
                 std::vector<ChunkRecord>* chunks) {
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  int64_t pieceSize = std::max<int64_t>(kLeastPiece, (size + threads * 2 - 1) / (threads * 2));
  size_t count = static_cast<size_t>((size + pieceSize - 1) / pieceSize);
  struct Piece {
    std::vector<ChunkRecord> chunks;
    std::vector<int64_t> ends;
    bool ok = false;
  };
  std::vector<Piece> pieces(count);
  // The calling thread cuts too.
  ForEachIndexOnThreads(count, static_cast<int>(threads), [&](size_t k, int) {
    int64_t start = static_cast<int64_t>(k) * pieceSize;
    pieces[k].ok = CutFrom(path, params, start, std::min(size, start + pieceSize), size,
                           &pieces[k].chunks, &pieces[k].ends);
    return true;
  });

  int64_t at = 0;  // end of the joined chunks
  for (size_t k = 0; k < count; ++k) {
    Piece& piece = pieces[k];
    if (!piece.ok) return false;
    int64_t start = static_cast<int64_t>(k) * pieceSize;
    if (at != start && !std::binary_search(piece.ends.begin(), piece.ends.end(), at)) {
      if (at >= piece.ends.back()) continue;  // already cut past this piece
      std::vector<int64_t> ends;
      if (!CutFrom(path, params, at, piece.ends.back(), size, chunks, &ends, &piece.ends))
        return false;
      at = ends.empty() ? at : ends.back();
    }
    // The piece's chunks after the meeting point.
    size_t first = std::upper_bound(piece.ends.begin(), piece.ends.end(), at) - piece.ends.begin();
    if (at == start) first = 0;
    for (size_t i = first; i < piece.chunks.size(); ++i) {
      chunks->push_back(piece.chunks[i]);
      at = piece.ends[i];
    }
  }
  return at == size;
}

}  // namespace

bool ChunkFile(const std::u16string& path, const ChunkParams& params,
               std::vector<ChunkRecord>* chunks, int64_t* size, int64_t mostSize) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes) || attributes.directory) return false;
  if (attributes.size > static_cast<uint64_t>(mostSize)) return false;
  *size = static_cast<int64_t>(attributes.size);
  if (*size >= 2 * kLeastPiece) return CutInPieces(path, params, *size, chunks);
  std::vector<int64_t> ends;
  return CutFrom(path, params, 0, *size, *size, chunks, &ends) &&
         (ends.empty() ? 0 : ends.back()) == *size;
}

bool SameChunk(const ChunkRecord& a, const ChunkRecord& b, uint8_t digestBytes) {
  return a.length == b.length && std::memcmp(a.digest, b.digest, digestBytes) == 0;
}

bool SameChunkParams(const ChunkParams& a, const ChunkParams& b) {
  return a.minSize == b.minSize && a.normalSize == b.normalSize && a.maxSize == b.maxSize &&
         a.level == b.level && a.digestBytes == b.digestBytes && a.gearSeed == b.gearSeed;
}
