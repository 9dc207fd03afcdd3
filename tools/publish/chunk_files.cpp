/*
 * Keeps, beside a stored content named by its SHA-256, an index of its chunks (.chunks) and, where
 * that saves enough, the chunks compressed one by one (.zchunks) with an index of their stored
 * lengths (.zindex). The .chunks index has to exist first, because compressing and checking both
 * read it back for the chunk boundaries. Compression reads the stored copy in batches, packs them
 * on several threads, writes them in chunk order and keeps the result only if the bytes read still
 * hash to the content's name. The Store and Check functions return a problem in words, empty for
 * success; the Existing ones return a digest, empty when nothing usable is there.
 */
#include "tools/publish/chunk_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/counted.h"
#include "base/text.h"
#include "base/thread_work.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/parallel_work.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "update/delta/chunker.h"
#include "update/list/chunk_index.h"
#include "update/list/zchunk_index.h"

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
  // The two functions share no result: one fills cut, chunks and size, the other only sha256, so
  // they need no lock.
  RunBeside([&] { cut = ChunkFile(path, params, chunks, size); },
            [&] { *sha256 = HashFile(path); });
  // An empty digest counts as a failed read. An empty file still passes, since SHA-256 of no bytes
  // is a full digest.
  return cut && !sha256->empty();
}

}  // namespace

std::u16string ChunkIndexName(const std::string& sha256) { return Utf8ToWide(sha256) + u".chunks"; }

// Cuts source afresh and stores the index at target only when size and digest both match what the
// caller recorded. *indexSha256 is set on success alone and is the digest of the index bytes, not
// of the content.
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

// Tests only that the index parses for a content of this size; the content itself is not read.
// CheckChunkIndex does the full comparison.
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
  // The cut uses the parameters read from the index, not the defaults, so an index made with other
  // parameters is still compared like with like.
  if (!CutFile(content, index.params, &chunks, &actualSize, &sha256))
    return "its content cannot be read";
  // The counts must agree before the loop below, which uses one position for both lists.
  if (chunks.size() != index.chunks.size()) {
    return "lists " + Counted(index.chunks.size(), "chunk", "chunks") +
           ", its content has " + std::to_string(chunks.size());
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (!SameChunk(chunks[i], index.chunks[i], index.params.digestBytes))
      return "chunk " + std::to_string(i + 1) + " does not match its content";
  }
  return "";
}

namespace {

constexpr char16_t kZChunksEnding[] = u".zchunks";
constexpr char16_t kZIndexEnding[] = u".zindex";
constexpr char16_t kTemporaryEnding[] = u".publish-tmp";
constexpr int kChunkLevel = 6;  // as files/<sha256>.z

// One deflate state for the chunks of a content, reset between them.
constexpr size_t kChunkBatchBytes = 16 << 20;

// Keeping one zlib state saves allocating it anew for each chunk. An object serves one thread at a
// time, so DeflateBatch picks one by part number.
class ChunkDeflater {
 public:
  ChunkDeflater() {
    std::memset(&z_, 0, sizeof z_);
    // A constructor has no result to return, so a failed start is remembered here. Compress then
    // returns false each time, and DeflateBatch leaves those chunks to be stored as they are.
    ready_ = deflateInit(&z_, kChunkLevel) == Z_OK;
  }
  ~ChunkDeflater() {
    if (ready_) deflateEnd(&z_);
  }
  // A copy would share zlib's internal state, and both destructors would then release it.
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  // The chunk as one zlib stream in *out; false when that fails.
  bool Compress(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    // The reset drops the history of the previous chunk, so each chunk becomes a stream that can
    // be inflated without its neighbours.
    if (!ready_ || deflateReset(&z_) != Z_OK) return false;
    // With deflateBound's room a single Z_FINISH call can complete the stream; any other result
    // than Z_STREAM_END is therefore a failure. The surplus is cut off afterwards: with room for
    // 1013 bytes and 613 left over, 400 remain.
    out->resize(deflateBound(&z_, static_cast<uLong>(size)));
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    z_.next_out = out->data();
    z_.avail_out = static_cast<uInt>(out->size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    out->resize(out->size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_;
  bool ready_ = false;
};

// The chunk index stored for the content, read back and parsed.
bool ReadStoredIndex(const std::u16string& filesFolder, const std::string& sha256, int64_t size,
                     ChunkIndex* index) {
  std::string bytes;
  return ReadWholeFile(filesFolder + ChunkIndexName(sha256), &bytes) &&
         ParseChunkIndex(bytes, size, index);
}

// The digest of a .zindex already in the store that fits the index, with a
// .zchunks of its size beside it; empty when there is none.
std::string ExistingZIndexDigest(const std::u16string& filesFolder, const std::string& sha256,
                                 const ChunkIndex& index) {
  const std::u16string base = filesFolder + Utf8ToWide(sha256);
  std::string bytes;
  ZChunkIndex zindex;
  plat::FileAttributes attributes;
  // The .zchunks is matched by size alone, which spares reading it on each run;
  // CheckCompressedChunks is the one that restores and hashes it.
  if (!ReadWholeFile(base + kZIndexEnding, &bytes) || !ParseZChunkIndex(bytes, index, &zindex) ||
      !plat::QueryAttributes(base + kZChunksEnding, &attributes) || attributes.directory ||
      static_cast<int64_t>(attributes.size) != zindex.objectSize) {
    return "";
  }
  return DigestOf(bytes);
}

// Compresses each chunk of a batch on its own (chunks from first on, one for
// each offset into the batch), one deflater a part; a chunk that would not
// shrink is left empty in packed, to be stored as it is.
void DeflateBatch(const ChunkIndex& index, size_t first, const std::vector<uint8_t>& batch,
                  const std::vector<size_t>& offsets, std::vector<ChunkDeflater>& deflaters,
                  std::vector<std::vector<uint8_t>>* packed) {
  packed->resize(offsets.size());
  const int parts = static_cast<int>(deflaters.size());
  ForEachIndexOnThreads(offsets.size(), parts, [&](size_t i, int part) {
    std::vector<uint8_t>& out = (*packed)[i];
    const uint32_t length = index.chunks[first + i].length;
    // A tie counts as no gain: a chunk of 1000 bytes is kept packed at 999 but not at 1000.
    // Clearing also removes what a failed call left in the buffer. A zlib stream is never empty,
    // so an empty entry can only mean a chunk to store raw.
    if (!deflaters[static_cast<size_t>(part)].Compress(batch.data() + offsets[i], length, &out) ||
        out.size() >= length) {
      out.clear();  // stored as it is
    }
    return true;
  });
}

}  // namespace

std::string StoreCompressedChunks(const std::u16string& filesFolder, const std::string& sha256,
                                  int64_t size, std::string* zindexSha256) {
  // Cleared first so that every early return leaves it empty. Empty together with an empty result
  // means that compressing was not worth it, which is no error.
  zindexSha256->clear();
  ChunkIndex index;
  if (!ReadStoredIndex(filesFolder, sha256, size, &index)) return "its chunk index cannot be read";
  const std::u16string base = filesFolder + Utf8ToWide(sha256);
  plat::File in;
  if (!in.Open(base, plat::OpenMode::ReadSequential)) return "its stored copy cannot be read";
  // The temporary name depends only on the content, so two calls for the same content must not run
  // at once; AddCompressedChunks takes each digest once for that reason. Being in the same folder,
  // it can be put in place by a rename.
  const std::u16string temporary = base + kZChunksEnding + kTemporaryEnding;
  plat::File out;
  if (!out.Open(temporary, plat::OpenMode::WriteTruncate)) return "cannot write into the store";
  ZChunkIndex zindex;
  zindex.chunks.reserve(index.chunks.size());
  Sha256Hasher hasher;
  std::string problem;
  // The chunks go in batches of about 16 MiB, each batch compressed on every
  // core (one deflater a thread), then written in order.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Built at its final size, because a ChunkDeflater can be neither copied nor moved.
  std::vector<ChunkDeflater> deflaters(static_cast<size_t>(threads));
  std::vector<uint8_t> batch;
  std::vector<std::vector<uint8_t>> packed;
  for (size_t first = 0; first < index.chunks.size() && problem.empty();) {
    size_t end = first;
    size_t bytes = 0;
    // Whole chunks are taken until the batch reaches the limit, so it can pass 16 MiB by part of
    // the last one: two chunks of 10 MiB make one batch of 20 MiB.
    while (end < index.chunks.size() && (end == first || bytes < kChunkBatchBytes))
      bytes += index.chunks[end++].length;
    batch.resize(bytes);
    if (in.Read(batch.data(), batch.size()) != static_cast<int64_t>(batch.size())) {
      problem = "its stored copy cannot be read";
      break;
    }
    // Hashes the same bytes that are compressed, in file order, so a changed stored copy shows up
    // without a second read.
    hasher.Feed(batch.data(), batch.size());
    std::vector<size_t> offsets(end - first);
    // Running sums of the lengths: chunks of 100, 50 and 70 bytes get offsets 0, 100 and 150. The
    // length is added before i moves on.
    for (size_t i = first, at = 0; i < end; at += index.chunks[i++].length) offsets[i - first] = at;
    DeflateBatch(index, first, batch, offsets, deflaters, &packed);
    for (size_t i = 0; i < end - first; ++i) {
      const uint32_t length = index.chunks[first + i].length;
      StoredChunk stored;
      const uint8_t* keep = batch.data() + offsets[i];
      // This length is what the chunk takes up in .zchunks, not its length in the content, which
      // stays in the chunk index.
      stored.length = length;
      stored.raw = packed[i].empty();
      if (!stored.raw) {
        keep = packed[i].data();
        stored.length = static_cast<uint32_t>(packed[i].size());
      }
      size_t written = 0;
      if (!out.Write(keep, stored.length, &written) || written != stored.length) {
        problem = "cannot write into the store";
        // Leaves only the inner loop; the outer one ends because problem is no longer empty.
        break;
      }
      zindex.objectSize += stored.length;
      zindex.chunks.push_back(stored);
    }
    first = end;
  }
  in.Close();
  out.Close();
  // Compared only when nothing failed before, since a loop cut short has hashed just part of the
  // content and would hide the real problem.
  if (problem.empty() && hasher.FinishHex() != sha256) problem = "its stored copy changed";
  // Integer arithmetic without division: if the least saving were 5 per cent, a content of 1000
  // bytes would need objectSize of at most 950.
  const bool saves = zindex.objectSize * 100 <= size * (100 - kLeastSavingPercent);
  if (!problem.empty() || !saves) {
    plat::DeleteFile(temporary);
    // Still empty when the chunks merely saved too little.
    return problem;
  }
  // The objects go in before the index that describes them.
  if (!plat::MoveFileReplaceWriteThrough(temporary, base + kZChunksEnding)) {
    plat::DeleteFile(temporary);
    return "cannot rename its compressed chunks into place in the store";
  }
  const std::string bytes = ZChunkIndexBytes(zindex);
  problem = StoreFileData(base + kZIndexEnding, bytes);
  if (!problem.empty()) return problem;
  *zindexSha256 = DigestOf(bytes);
  return "";
}

// Works once for each distinct content: looks for a usable .zindex, makes the absent ones in
// parallel, then copies the digests to the files. The list's files stay untouched until the jobs
// are done, as toMake points into them. On failure no file is changed.
bool AddCompressedChunks(const std::u16string& filesFolder, PublishedList* list,
                         const std::function<void()>& tick) {
  std::map<std::string, std::string> digests;  // content digest -> .zindex digest
  std::vector<const PublishedFile*> toMake;
  for (const PublishedFile& file : list->files) {
    if (file.chunks.empty() || digests.count(file.sha256)) continue;
    ChunkIndex index;
    std::string existing;
    // An index that cannot be read leaves existing empty, so the content goes to
    // StoreCompressedChunks, which reports the problem.
    if (ReadStoredIndex(filesFolder, file.sha256, file.size, &index))
      existing = ExistingZIndexDigest(filesFolder, file.sha256, index);
    // Recorded even when empty, so that a later file with the same content is not queued again.
    digests[file.sha256] = existing;
    if (existing.empty()) toMake.push_back(&file);
  }
  // Each job writes only the slots of its own number, so the results need no lock.
  std::vector<std::string> made(toMake.size());
  std::vector<std::string> problems(toMake.size());
  const bool all = RunInParallel(
      toMake.size(),
      [&](size_t n) {
        problems[n] = StoreCompressedChunks(filesFolder, toMake[n]->sha256, toMake[n]->size, &made[n]);
        return problems[n].empty();
      },
      tick);
  // Looked through before all is tested, so that a job's own message is shown; only the first in
  // list order is reported.
  for (size_t n = 0; n < toMake.size(); ++n) {
    if (!problems[n].empty()) {
      Complain("cannot store the compressed chunks of " + InQuotes(toMake[n]->path) + ": " +
               problems[n]);
      return false;
    }
  }
  if (!all) return false;
  // An empty entry, for a content that saved too little, is carried into zchunks as well.
  for (size_t n = 0; n < toMake.size(); ++n) digests[toMake[n]->sha256] = made[n];
  for (PublishedFile& file : list->files) {
    auto found = digests.find(file.sha256);
    if (found != digests.end()) file.zchunks = found->second;
  }
  return true;
}

std::string CheckCompressedChunks(const std::u16string& filesFolder, const std::string& sha256,
                                  int64_t size, const std::string& zindexSha256) {
  ChunkIndex index;
  if (!ReadStoredIndex(filesFolder, sha256, size, &index)) return "its chunk index cannot be read";
  const std::u16string base = filesFolder + Utf8ToWide(sha256);
  std::string bytes;
  if (!ReadWholeFile(base + kZIndexEnding, &bytes)) return "its .zindex is missing";
  if (DigestOf(bytes) != zindexSha256) return "its .zindex has another digest than listed";
  ZChunkIndex zindex;
  // Parsing against the chunk index ties the two lists together; the loop below relies on this
  // when it uses one position for both.
  if (!ParseZChunkIndex(bytes, index, &zindex)) return "its .zindex does not fit its chunk index";
  plat::File in;
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(base + kZChunksEnding, &attributes) || attributes.directory ||
      !in.Open(base + kZChunksEnding, plat::OpenMode::ReadSequential)) {
    return "its .zchunks is missing";
  }
  // The loop reads only the listed lengths, so bytes left over at the end would go unseen without
  // this test.
  if (static_cast<int64_t>(attributes.size) != zindex.objectSize)
    return "its .zchunks has another size than its .zindex adds up to";
  Sha256Hasher hasher;
  std::vector<uint8_t> stored;
  std::string chunk;
  for (size_t i = 0; i < zindex.chunks.size(); ++i) {
    stored.resize(zindex.chunks[i].length);
    if (in.Read(stored.data(), stored.size()) != static_cast<int64_t>(stored.size()))
      return "its .zchunks cannot be read";
    chunk.clear();
    if (!RestoreChunk(stored.data(), stored.size(), zindex.chunks[i], index.chunks[i].length, &chunk))
      return "chunk " + std::to_string(i + 1) + " of its .zchunks does not restore to its length";
    // The restored chunks are hashed in order as one content, so a wrong or misplaced chunk of the
    // right length is still found at the end.
    hasher.Feed(chunk.data(), chunk.size());
  }
  if (hasher.FinishHex() != sha256) return "its .zchunks restores to other content than listed";
  return "";
}
