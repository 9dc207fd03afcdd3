// What a pack writes into the store: which contents are copied, which get a
// chunk index or a compressed object, and how the small ones are split into
// packs. Whatever the store holds already with the right size is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PackOptions;
struct PublishedList;

// Numbers are those of list.files; each content is taken from the first file
// that has it.
struct PackPlan {
  std::map<std::string, size_t> firstWithContent;  // content digest -> file
  std::vector<size_t> toCopy;                      // into files/<sha256>
  int64_t bytesToCopy = 0;
  std::map<std::string, std::string> indexDigests;  // content digest -> index digest, kept ones
  std::vector<size_t> toIndex;                      // files/<sha256>.chunks to cut
  std::map<std::string, int64_t> compressedSizes;   // content digest -> object size, kept ones
  std::vector<size_t> toCompress;                   // files/<sha256>.z to make, largest first
  int64_t bytesToCompress = 0;
  // An indexed content's .z reaches a sync point at each chunk's end, with
  // files/<sha256>.zoffsets beside it (not with --zchunks).
  bool chunkOffsets = false;
  int level = 6;  // of deflate for files/<sha256>.z (--level)
  std::vector<size_t> packed;  // the first file of each small content, in list order
  std::vector<std::vector<size_t>> split;  // numbers into packed, one vector per pack
};

// The plan for the hashed list against the store's files/ folder.
PackPlan PlanStore(const PackOptions& options, const PublishedList& list,
                   const std::u16string& filesFolder);
