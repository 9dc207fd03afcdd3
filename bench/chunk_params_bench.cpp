// chunk_params_bench OLD NEW: for a table of chunk parameters, what a delta
// update from OLD to NEW would cost: the size of NEW's chunk index, the bytes
// of NEW's chunks that OLD lacks, and the number of range requests (runs of
// missing chunks). Used to choose the parameters that the publishing tool
// writes.
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "update/list/chunk_index.h"

namespace {

struct Row {
  uint32_t minSize, normalSize, maxSize;
  uint8_t level, digestBytes;
};


}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chunk_params_bench OLD NEW\n");
    return 2;
  }
  const Row rows[] = {
      {2048, 4096, 32768, 2, 6},  {2048, 4096, 32768, 2, 3},  {2048, 4096, 32768, 2, 2},
      {2048, 4096, 16384, 1, 2},  {1024, 4096, 16384, 2, 2},  {1024, 2048, 16384, 2, 2},
      {1024, 2048, 8192, 1, 2},   {512, 2048, 8192, 2, 2},    {1024, 4096, 16384, 1, 2},
      {1024, 4096, 16384, 1, 3},  {2048, 8192, 65536, 2, 2},  {1536, 4096, 16384, 2, 2},
  };
  std::printf("%8s %8s %8s %5s %6s | %9s %10s %10s %10s %5s %7s\n", "min", "normal", "max",
              "level", "digest", "chunks", "index", "missing", "total", "runs", "s/GiB");
  for (const Row& row : rows) {
    ChunkParams p = DefaultChunkParams();
    p.minSize = row.minSize;
    p.normalSize = row.normalSize;
    p.maxSize = row.maxSize;
    p.level = row.level;
    p.digestBytes = row.digestBytes;
    std::vector<ChunkRecord> oldChunks, newChunks;
    int64_t oldSize = 0, newSize = 0;
    auto began = std::chrono::steady_clock::now();
    if (!ChunkFile(Utf8ToWide(argv[1]), p, &oldChunks, &oldSize) ||
        !ChunkFile(Utf8ToWide(argv[2]), p, &newChunks, &newSize)) {
      std::fprintf(stderr, "cannot read the files\n");
      return 1;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // A chunk counts as found when a neighbour matches too (as the launcher
    // requires), so that short digests are enough.
    const uint8_t d = p.digestBytes;
    auto key = [d](const ChunkRecord& c) {
      uint64_t k = c.length;
      for (int i = 0; i < d; ++i) k = k * 1099511628211ull + c.digest[i];
      return k;
    };
    std::unordered_multimap<uint64_t, size_t> have;
    for (size_t j = 0; j < oldChunks.size(); ++j) have.emplace(key(oldChunks[j]), j);
    int64_t missing = 0, lengthBytes = 0;
    int runs = 0;
    bool inRun = false;
    for (size_t i = 0; i < newChunks.size(); ++i) {
      const ChunkRecord& c = newChunks[i];
      uint32_t rest = c.length - p.minSize;
      lengthBytes += rest < 128 ? 1 : rest < 16384 ? 2 : 3;
      bool found = false;
      auto range = have.equal_range(key(c));
      for (auto it = range.first; it != range.second && !found; ++it) {
        size_t j = it->second;
        found = (i > 0 && j > 0 && key(newChunks[i - 1]) == key(oldChunks[j - 1])) ||
                (i + 1 < newChunks.size() && j + 1 < oldChunks.size() &&
                 key(newChunks[i + 1]) == key(oldChunks[j + 1]));
      }
      if (!found) {
        missing += c.length;
        if (!inRun) ++runs;
      }
      inRun = !found;
    }
    ChunkIndex index;
    index.params = p;
    index.contentSize = newSize;
    index.chunks = newChunks;
    size_t indexBytes = 48 + lengthBytes + newChunks.size() * d;
    std::printf("%8u %8u %8u %5u %6u | %9zu %10zu %10lld %10lld %5d %7.2f\n", p.minSize,
                p.normalSize, p.maxSize, p.level, p.digestBytes, newChunks.size(), indexBytes,
                static_cast<long long>(missing), static_cast<long long>(missing + indexBytes),
                runs, seconds / ((oldSize + newSize) / 1073741824.0));
  }
  return 0;
}
