/*
 * Writes, lists and checks the .zoffsets files, which say where each chunk of a content lies in
 * its .z, so that a chunk can be inflated without the compressed data before it. They have meaning
 * only together with the content's chunk index, which must already be in the same folder.
 * AddZOffsets puts a digest into the list when the stored file fits the index and the compressed
 * size; CheckZOffsets goes further and inflates each chunk against the content.
 */
#include "tools/publish/zoffsets_files.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/key_file.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "update/list/chunk_index.h"
#include "update/list/zchunk_index.h"
#include "update/list/zoffsets.h"

namespace {

// Deflate can refer back at most 32 KiB, so this much earlier content is enough to start any
// chunk.
constexpr size_t kWindow = 32 * 1024;

std::string DigestOfBytes(const std::string& bytes) {
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  return hasher.FinishHex();
}

bool ReadIndex(const std::u16string& filesFolder, const std::string& sha256, int64_t size,
               ChunkIndex* index) {
  std::string bytes;
  return ReadWholeFile(filesFolder + ChunkIndexName(sha256), &bytes) &&
         ParseChunkIndex(bytes, size, index);
}

// Reads exactly size bytes; false at the file's end or a fault.
bool ReadExactly(plat::File& in, uint8_t* to, size_t size) {
  size_t filled = 0;
  // Read may give fewer bytes than asked for, so it is repeated until the buffer is full. A size
  // of 0 succeeds without reading.
  while (filled < size) {
    const int64_t n = in.Read(to + filled, size - filled);
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::u16string ZOffsetsName(const std::string& sha256) { return Utf8ToWide(sha256) + u".zoffsets"; }

bool StoredChunkLengths(const std::u16string& filesFolder, const std::string& sha256,
                        int64_t size, std::vector<uint32_t>* lengths) {
  ChunkIndex index;
  if (!ReadIndex(filesFolder, sha256, size, &index)) return false;
  lengths->clear();
  lengths->reserve(index.chunks.size());
  for (const ChunkRecord& chunk : index.chunks) lengths->push_back(chunk.length);
  return true;
}

ChunkParams SyncPointParams() {
  ChunkParams params = DefaultChunkParams();
  params.digestBytes = 0;
  return params;
}

std::string StoreZOffsets(const std::u16string& filesFolder, const std::string& sha256,
                          const std::vector<int64_t>& ends) {
  return StoreFileData(filesFolder + ZOffsetsName(sha256), ZOffsetsBytes(ends));
}

// Neighbouring entries with the same content share one reading of the files; the same content
// further on is simply read again. Entries without a chunk index or compressed copy are passed
// over unchanged.
void AddZOffsets(const std::u16string& filesFolder, PublishedList* list) {
  std::string lastContent, lastDigest;
  for (PublishedFile& file : list->files) {
    if (file.chunks.empty() || file.compressed <= 0) continue;
    if (file.sha256 != lastContent) {
      lastContent = file.sha256;
      // Cleared first, so that a missing or unfitting .zoffsets leaves the entry with an empty
      // digest and not with that of the content before.
      lastDigest.clear();
      ChunkIndex index;
      ZChunkIndex offsets;
      std::string bytes;
      if (ReadIndex(filesFolder, file.sha256, file.size, &index) &&
          ReadWholeFile(filesFolder + ZOffsetsName(file.sha256), &bytes) &&
          ParseZOffsets(bytes, index, file.compressed, &offsets))
        lastDigest = DigestOfBytes(bytes);
    }
    file.zoffsets = lastDigest;
  }
}

std::string CheckZOffsets(const std::u16string& filesFolder, const std::string& sha256,
                          int64_t size, int64_t compressedSize, const std::string& zoffsetsSha256) {
  ChunkIndex index;
  if (!ReadIndex(filesFolder, sha256, size, &index)) return "its chunk index cannot be read";
  std::string bytes;
  if (!ReadWholeFile(filesFolder + ZOffsetsName(sha256), &bytes)) return "its .zoffsets is missing";
  if (DigestOfBytes(bytes) != zoffsetsSha256) return "its .zoffsets has another digest than listed";
  ZChunkIndex offsets;
  if (!ParseZOffsets(bytes, index, compressedSize, &offsets))
    return "its .zoffsets does not fit its chunk index and its .z";
  const std::u16string base = filesFolder + Utf8ToWide(sha256);
  plat::File raw, packed;
  // The chunks are raw deflate data, so the zlib header is skipped once. From there both files are
  // read straight on, each chunk's stored bytes following the last one's.
  if (!raw.Open(base, plat::OpenMode::ReadSequential) ||
      !packed.Open(base + u".z", plat::OpenMode::ReadSequential) || !packed.Seek(kZlibHeaderBytes))
    return "its content or its .z cannot be read";
  std::string window;  // the content's last 32 KiB before the chunk
  std::vector<uint8_t> stored, chunk;
  std::string made;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    const uint32_t length = index.chunks[i].length;
    stored.resize(offsets.chunks[i].length);
    chunk.resize(length);
    if (!ReadExactly(packed, stored.data(), stored.size()) ||
        !ReadExactly(raw, chunk.data(), chunk.size()))
      return "its content or its .z cannot be read";
    made.clear();
    // A new inflater for each chunk, given nothing but the content before it, shows that the chunk
    // really starts on its own; one kept across chunks would hide a wrong offset. The first chunk
    // starts with an empty window.
    InflateStage inflate(reinterpret_cast<const uint8_t*>(window.data()), window.size());
    const InflateStage::Outcome outcome =
        inflate.Push(stored.data(), stored.size(), length, [&](const uint8_t* data, size_t n) {
          made.append(reinterpret_cast<const char*>(data), n);
          return true;
        });
    const bool last = i + 1 == index.chunks.size();
    const bool ended = outcome == InflateStage::Outcome::Ended;
    // The deflate stream must end with the last chunk and not earlier: three chunks have to give
    // More, More, Ended. The length is compared before memcmp, which would otherwise read past a
    // short result.
    if ((outcome != InflateStage::Outcome::More && !ended) || ended != last ||
        made.size() != length || std::memcmp(made.data(), chunk.data(), length) != 0)
      return "chunk " + std::to_string(i + 1) + " does not inflate alone from its .zoffsets offset";
    window.append(made);
    // After two chunks of 20 KiB the window holds 40 KiB and loses its oldest 8. Small chunks add
    // up, so the window can span several of them.
    if (window.size() > kWindow) window.erase(0, window.size() - kWindow);
  }
  return "";
}
