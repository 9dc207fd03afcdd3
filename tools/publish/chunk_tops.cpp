/*
 * Makes, stores and checks the .ctop object that stands beside a content's chunk index. TopFor is
 * the one place that derives its bytes, from the stored .chunks and, when asked, the .zindex;
 * StoreChunkTop writes them and CheckChunkTop derives them again for a byte comparison.
 * AddChunkTops runs the storing over a list and reads each file's chunks and zchunks fields, so
 * both must be filled in before it is called.
 */
#include "tools/publish/chunk_tops.h"

#include <map>

#include "base/text.h"
#include "net/sha256.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "update/list/chunk_index.h"
#include "update/list/chunk_top.h"
#include "update/list/zchunk_index.h"

namespace {

std::string DigestOf(const std::string& bytes) {
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  return hasher.FinishHex();
}

// The top level the content's stored index calls for by the rule (with the
// stored lengths of its .zindex when withStored), empty when the index is too
// small for one; false with *problem when an object cannot be read.
bool TopFor(const std::u16string& filesFolder, const std::string& sha256, int64_t size,
            bool withStored, const GroupRule& rule, std::string* top, std::string* problem) {
  std::string indexBytes;
  ChunkIndex index;
  if (!ReadWholeFile(filesFolder + ChunkIndexName(sha256), &indexBytes) ||
      !ParseChunkIndex(indexBytes, size, &index)) {
    *problem = "its chunk index cannot be read";
    return false;
  }
  top->clear();
  // An index of 1023 chunks returns true with an empty top, one of 1024 goes on; for the smaller
  // one the .zindex is not even opened.
  if (index.chunks.size() < kLeastTopChunks) return true;
  ZChunkIndex zindex;
  if (withStored) {
    std::string zindexBytes;
    // The .zindex is parsed against the index read above, so that one has to be parsed first.
    if (!ReadWholeFile(filesFolder + Utf8ToWide(sha256) + u".zindex", &zindexBytes) ||
        !ParseZChunkIndex(zindexBytes, index, &zindex)) {
      *problem = "its .zindex cannot be read";
      return false;
    }
  }
  *top = ChunkTopBytes(index, indexBytes, rule, withStored ? &zindex : nullptr);
  return true;
}

}  // namespace

std::u16string ChunkTopName(const std::string& sha256) { return Utf8ToWide(sha256) + u".ctop"; }

std::string StoreChunkTop(const std::u16string& filesFolder, const std::string& sha256,
                          int64_t size, bool withStored, std::string* topSha256) {
  topSha256->clear();
  std::string top, problem;
  if (!TopFor(filesFolder, sha256, size, withStored, DefaultGroupRule(), &top, &problem))
    return problem;
  if (top.empty()) return "";
  const std::u16string target = filesFolder + ChunkTopName(sha256);
  std::string existing;
  // A target that cannot be read counts as different and is written; one with equal bytes is left
  // untouched, so a repeated run rewrites nothing.
  if (!ReadWholeFile(target, &existing) || existing != top) {
    const std::string problem = StoreFileData(target, top);
    if (!problem.empty()) return problem;
  }
  *topSha256 = DigestOf(top);
  return "";
}

bool AddChunkTops(const std::u16string& filesFolder, PublishedList* list) {
  // Files with the same content share one object, so it is made once per digest. Empty results are
  // remembered too, which spares reading a small index again for each copy.
  std::map<std::string, std::string> tops;  // content digest -> top level's digest
  for (PublishedFile& file : list->files) {
    if (file.chunks.empty()) continue;
    auto found = tops.find(file.sha256);
    if (found == tops.end()) {
      std::string digest;
      const std::string problem =
          StoreChunkTop(filesFolder, file.sha256, file.size, !file.zchunks.empty(), &digest);
      if (!problem.empty()) {
        Complain("cannot store the chunk index's top level of " + InQuotes(file.path) + ": " +
                 problem);
        return false;
      }
      found = tops.emplace(file.sha256, digest).first;
    }
    file.chunktop = found->second;
  }
  return true;
}

std::string CheckChunkTop(const std::u16string& filesFolder, const std::string& sha256,
                          int64_t size, bool withStored, const std::string& topSha256) {
  std::string bytes;
  if (!ReadWholeFile(filesFolder + ChunkTopName(sha256), &bytes)) return "its .ctop is missing";
  if (DigestOf(bytes) != topSha256) return "its .ctop has another digest than listed";
  ChunkTop top;
  if (!ParseChunkTop(bytes, size, &top)) return "its .ctop is not a top level the launcher reads";
  if (top.storedLengths != withStored) {
    return withStored ? "its .ctop names no stored lengths, but the list names compressed chunks"
                      : "its .ctop names stored lengths, but the list names no compressed chunks";
  }
  // Made again by its own rule, it must come out the same.
  std::string expected, problem;
  // The rule comes from the .ctop itself, not from DefaultGroupRule, so an object made under
  // another rule still passes as long as its bytes follow from the stored index.
  if (!TopFor(filesFolder, sha256, size, withStored, top.rule, &expected, &problem))
    return problem;
  if (expected != bytes) return "its .ctop does not describe its chunk index";
  return "";
}
