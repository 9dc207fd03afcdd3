#include "tools/publish/chunk_files.h"

#include <memory>
#include <vector>

#include "base/text.h"
#include "base/thread_work.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/key_file.h"
#include "tools/publish/store_files.h"
#include "update/chunk_index.h"
#include "update/chunker.h"

namespace {

std::string DigestOf(const std::string& bytes) {
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  return hasher.FinishHex();
}

// Cuts a file with the parameters (on several cores for a large one) and
// meanwhile hashes it whole on a thread of its own.
bool CutFile(const std::u16string& path, const ChunkParams& params,
             std::vector<ChunkRecord>* chunks, int64_t* size, std::string* sha256) {
  bool cut = false;
  RunBeside([&] { cut = ChunkFile(path, params, chunks, size); },
            [&] { *sha256 = HashFile(path); });
  return cut && !sha256->empty();
}

}  // namespace

std::u16string ChunkIndexName(const std::string& sha256) { return Utf8ToWide(sha256) + u".chunks"; }

std::string StoreChunkIndex(const std::u16string& source, const std::u16string& target,
                            int64_t size, const std::string& sha256, std::string* indexSha256) {
  ChunkIndex index;
  index.params = DefaultChunkParams();
  std::string actual;
  if (!CutFile(source, index.params, &index.chunks, &index.contentSize, &actual))
    return "cannot read it";
  if (index.contentSize != size || actual != sha256) return "it changed while it was being packed";
  std::string bytes = ChunkIndexBytes(index);
  std::string problem = StoreFileData(target, bytes);
  if (!problem.empty()) return problem;
  *indexSha256 = DigestOf(bytes);
  return "";
}

std::string ExistingChunkIndexDigest(const std::u16string& target, int64_t size) {
  std::string bytes;
  ChunkIndex index;
  if (!ReadWholeFile(target, &bytes) || !ParseChunkIndex(bytes, size, &index)) return "";
  return DigestOf(bytes);
}

std::string CheckChunkIndex(const std::u16string& indexPath, const std::u16string& content,
                            int64_t size) {
  std::string bytes;
  if (!ReadWholeFile(indexPath, &bytes)) return "unreadable";
  ChunkIndex index;
  if (!ParseChunkIndex(bytes, size, &index))
    return "not a chunk index the launcher accepts for a content of " + std::to_string(size) +
           " bytes";
  std::vector<ChunkRecord> chunks;
  int64_t actualSize = 0;
  std::string sha256;
  if (!CutFile(content, index.params, &chunks, &actualSize, &sha256))
    return "its content cannot be read";
  if (chunks.size() != index.chunks.size()) {
    return "lists " + std::to_string(index.chunks.size()) + " chunks, its content has " +
           std::to_string(chunks.size());
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (!SameChunk(chunks[i], index.chunks[i], index.params.digestBytes))
      return "chunk " + std::to_string(i + 1) + " does not match its content";
  }
  return "";
}
