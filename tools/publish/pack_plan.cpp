#include "tools/publish/pack_plan.h"

#include <algorithm>

#include "base/text.h"
#include "platform/fs.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/pack.h"
#include "tools/publish/pack_store.h"
#include "tools/publish/zoffsets_files.h"

namespace {

// Each content once, unless the store already holds it with the right size.
void PlanCopies(const PublishedList& list, const std::u16string& filesFolder, PackPlan* plan) {
  for (const auto& [digest, i] : plan->firstWithContent) {
    plat::FileAttributes attributes;
    std::u16string target = filesFolder + Utf8ToWide(digest);
    if (plat::QueryAttributes(target, &attributes) && !attributes.directory &&
        static_cast<int64_t>(attributes.size) == list.files[i].size) {
      continue;
    }
    plan->toCopy.push_back(i);
    plan->bytesToCopy += list.files[i].size;
  }
}

// Chunk indexes of the large contents: one already in the store is kept,
// any other is cut from the game's file beside the copies.
void PlanIndexes(const PackOptions& options, const PublishedList& list,
                 const std::u16string& filesFolder, PackPlan* plan) {
  for (const auto& [digest, i] : plan->firstWithContent) {
    if (!options.chunks || list.files[i].size < options.chunksFrom) continue;
    std::string existing =
        ExistingChunkIndexDigest(filesFolder + ChunkIndexName(digest), list.files[i].size);
    if (existing.empty()) {
      plan->toIndex.push_back(i);
    } else {
      plan->indexDigests[digest] = existing;
    }
  }
}

// A compressed object already in the store is kept, any other is made from
// the game's file; a content that goes into a pack gets none, its member
// being its compressed form. The largest go first, so that a long content's
// deflate runs beside the copies rather than after them.
void PlanCompressions(const PackOptions& options, const PublishedList& list,
                      const std::u16string& filesFolder, PackPlan* plan) {
  if (!options.compress) return;
  for (const auto& [digest, i] : plan->firstWithContent) {
    plat::FileAttributes attributes;
    // An indexed content's .z of an earlier publisher, without chunk offsets
    // beside it, is made again in the one pass that gives them.
    const bool indexed = plan->chunkOffsets && list.files[i].size >= options.chunksFrom;
    plat::FileAttributes offsets;
    if (plat::QueryAttributes(filesFolder + CompressedObjectName(digest), &attributes) &&
        !attributes.directory && attributes.size > 0 &&
        (!indexed || plat::QueryAttributes(filesFolder + ZOffsetsName(digest), &offsets))) {
      plan->compressedSizes[digest] = static_cast<int64_t>(attributes.size);
    } else if (list.files[i].size > 0 && !(options.packs && list.files[i].size < kPackedBelow)) {
      plan->toCompress.push_back(i);
      plan->bytesToCompress += list.files[i].size;
    }
  }
  std::stable_sort(plan->toCompress.begin(), plan->toCompress.end(),
                   [&](size_t a, size_t b) { return list.files[a].size > list.files[b].size; });
}

// The packs hold the small contents, each once, in list order.
void PlanPacks(const PackOptions& options, const PublishedList& list, PackPlan* plan) {
  if (options.packs) {
    std::map<std::string, bool> seen;
    for (size_t i = 0; i < list.files.size(); ++i) {
      // An empty file has nothing to fetch: its own request brings no body.
      if (list.files[i].size > 0 && list.files[i].size < kPackedBelow &&
          seen.emplace(list.files[i].sha256, true).second)
        plan->packed.push_back(i);
    }
  }
  std::vector<int64_t> packedSizes;
  for (size_t i : plan->packed) packedSizes.push_back(list.files[i].size);
  plan->split = SplitIntoPacks(packedSizes, kPackTarget);
}

}  // namespace

PackPlan PlanStore(const PackOptions& options, const PublishedList& list,
                   const std::u16string& filesFolder) {
  PackPlan plan;
  for (size_t i = 0; i < list.files.size(); ++i)
    plan.firstWithContent.emplace(list.files[i].sha256, i);
  plan.chunkOffsets = options.compress && options.chunks && !options.zchunks;
  plan.level = options.level;
  PlanCopies(list, filesFolder, &plan);
  PlanIndexes(options, list, filesFolder, &plan);
  PlanCompressions(options, list, filesFolder, &plan);
  PlanPacks(options, list, &plan);
  return plan;
}
