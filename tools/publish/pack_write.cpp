#include "tools/publish/pack_write.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/text.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/pack_plan.h"
#include "tools/publish/pack_progress.h"
#include "tools/publish/parallel_work.h"
#include "tools/publish/publish_lock.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "tools/publish/zoffsets_files.h"

namespace {

// The pieces of the pass, the largest first: compressions, pack members,
// chunk indexes, then the copies.
struct StorePass {
  StorePass(const PackPlan& plan, const std::vector<GameFile>& found, const PublishedList& list,
            const std::u16string& store, StoredObjects* out)
      : plan(plan), found(found), list(list), filesFolder(store + u"files\\"),
        packsFolder(store + u"packs\\"), out(*out), compressions(plan.toCompress.size()),
        packsEnd(compressions + plan.packed.size()) {
    if (!plan.chunkOffsets) return;
    for (size_t i : plan.toIndex) indexed.insert(list.files[i].sha256);
    for (const auto& kept : plan.indexDigests) indexed.insert(kept.first);
  }

  const PackPlan& plan;
  const std::vector<GameFile>& found;
  const PublishedList& list;
  const std::u16string filesFolder;
  const std::u16string packsFolder;
  StoredObjects& out;
  const size_t compressions;
  const size_t packsEnd;
  FirstProblem failure;
  std::atomic<int64_t> compressedBytes{0};
  std::atomic<size_t> compressedFiles{0};
  std::atomic<size_t> packsDone{0};
  // The storing line counts the contents copied into the store and their
  // bytes; the chunk indexes, cut from the same files on other cores, are
  // counted apart so that no byte is shown twice; compressions and packs get
  // a line of their own at the end.
  std::atomic<int64_t> copiedBytes{0};
  std::atomic<size_t> copiedFiles{0};
  std::atomic<size_t> madeIndexes{0};
  // Pack members are encoded one per piece, so that the cores share the
  // packs evenly; each pack's encoded members wait in memory for its last one.
  std::vector<std::string> encoded;
  std::vector<size_t> packOf;
  std::unique_ptr<std::atomic<size_t>[]> membersLeft;
  // The contents that get a chunk index: their .z reaches a sync point at
  // each chunk's end, and files/<sha256>.zoffsets says where.
  std::set<std::string> indexed;
};

void PrepareMembers(StorePass& pass) {
  const std::vector<std::vector<size_t>>& split = pass.plan.split;
  pass.encoded.resize(pass.plan.packed.size());
  pass.packOf.resize(pass.plan.packed.size());
  pass.membersLeft.reset(new std::atomic<size_t>[split.size()]);
  for (size_t p = 0; p < split.size(); ++p) {
    pass.membersLeft[p] = split[p].size();
    for (size_t m : split[p]) pass.packOf[m] = p;
  }
}

bool CompressOne(StorePass& pass, size_t n) {
  const size_t i = pass.plan.toCompress[n];
  const PublishedFile& file = pass.list.files[i];
  // An indexed content's sync points: at its stored index's chunks, or at
  // those its index is being cut into beside this.
  std::vector<uint32_t> chunks;
  std::vector<int64_t> ends;
  const bool cut = pass.indexed.count(file.sha256) > 0;
  const bool stored = cut && StoredChunkLengths(pass.filesFolder, file.sha256, file.size, &chunks);
  const ChunkParams params = SyncPointParams();
  const CompressionWay way{pass.plan.level, stored ? &chunks : nullptr,
                           cut && !stored ? &params : nullptr, &ends};
  std::string why =
      StoreCompressedCopy(pass.found[i].full, pass.filesFolder + CompressedObjectName(file.sha256),
                          file.size, file.sha256, &pass.out.compressedSizes[n], way);
  if (why.empty() && cut && pass.out.compressedSizes[n] > 0)
    why = StoreZOffsets(pass.filesFolder, file.sha256, ends);
  if (!why.empty()) {
    pass.failure.Set("cannot store the compressed copy of " + InQuotes(pass.found[i].relative) +
                     ": " + why);
    return false;
  }
  pass.compressedBytes += file.size;
  ++pass.compressedFiles;
  return true;
}

// One member; the thread that encodes a pack's last member writes the pack
// (a compressed object that is there already is copied into it).
bool PackMemberOne(StorePass& pass, size_t m) {
  const size_t i = pass.plan.packed[m];
  const PublishedFile& file = pass.list.files[i];
  PackMemberSource source;
  source.sha256 = file.sha256;
  source.size = file.size;
  source.raw = pass.found[i].full;
  if (pass.plan.compressedSizes.count(file.sha256))
    source.compressed = pass.filesFolder + CompressedObjectName(file.sha256);
  std::string why = EncodeMember(source, &pass.encoded[m]);
  if (!why.empty()) {
    pass.failure.Set("cannot store a pack: files/" + file.sha256 + ": " + why);
    return false;
  }
  const size_t p = pass.packOf[m];
  if (--pass.membersLeft[p] > 0) return true;
  std::vector<std::string> members;
  for (size_t k : pass.plan.split[p]) members.push_back(std::move(pass.encoded[k]));
  why = StoreEncodedPack(pass.packsFolder, members, &pass.out.packs[p]);
  if (!why.empty()) {
    pass.failure.Set("cannot store a pack: " + why);
    return false;
  }
  ++pass.packsDone;
  return true;
}

// A chunk index (n below the plan's toIndex) or a content's copy.
bool IndexOrCopyOne(StorePass& pass, size_t n) {
  const std::vector<size_t>& toIndex = pass.plan.toIndex;
  bool index = n < toIndex.size();
  size_t i = index ? toIndex[n] : pass.plan.toCopy[n - toIndex.size()];
  const PublishedFile& file = pass.list.files[i];
  const GameFile& game = pass.found[i];
  std::string why =
      index ? StoreChunkIndex(game.full, pass.filesFolder + ChunkIndexName(file.sha256), file.size,
                              file.sha256, &pass.out.indexDigests[n])
            : StoreFileCopy(game.full, pass.filesFolder + Utf8ToWide(file.sha256), file.size,
                            file.sha256);
  if (!why.empty()) {
    pass.failure.Set("cannot store " + std::string(index ? "the chunk index of " : "") +
                     InQuotes(game.relative) + ": " + why);
    return false;
  }
  if (index) {
    ++pass.madeIndexes;
  } else {
    pass.copiedBytes += file.size;
    ++pass.copiedFiles;
  }
  return true;
}

bool StoreOne(StorePass& pass, size_t n) {
  if (n < pass.compressions) return CompressOne(pass, n);
  if (n < pass.packsEnd) return PackMemberOne(pass, n - pass.compressions);
  return IndexOrCopyOne(pass, n - pass.packsEnd);
}

}  // namespace

bool WriteStoreObjects(const PackPlan& plan, const std::vector<GameFile>& found,
                       const PublishedList& list, const std::u16string& store,
                       PublishingLockFile& lock, StoredObjects* stored) {
  StorePass pass(plan, found, list, store, stored);
  if (!plan.split.empty() && !MakeFolders(pass.packsFolder)) {
    Complain("cannot make the store folder packs/");
    return false;
  }
  stored->indexDigests.assign(plan.toIndex.size(), std::string());
  stored->compressedSizes.assign(plan.toCompress.size(), 0);
  stored->packs.assign(plan.split.size(), WrittenPack());
  PrepareMembers(pass);
  bool storedAll = RunInParallel(
      pass.packsEnd + plan.toIndex.size() + plan.toCopy.size(),
      [&](size_t n) { return StoreOne(pass, n); },
      [&] {
        lock.RefreshIfDue();
        ShowStoring(pass.copiedFiles, plan.toCopy.size(), pass.copiedBytes, plan.bytesToCopy,
                    pass.madeIndexes, plan.toIndex.size());
      });
  std::fputc('\n', stderr);
  if (!storedAll) {
    Complain(pass.failure.text);
    return false;
  }
  if (pass.compressions + plan.split.size() > 0) {
    std::fprintf(stderr, "compressing: %zu/%zu files, %s of %s, %zu/%zu packs\n",
                 pass.compressedFiles.load(), pass.compressions,
                 SizeText(pass.compressedBytes).c_str(), SizeText(plan.bytesToCompress).c_str(),
                 pass.packsDone.load(), plan.split.size());
  }
  return true;
}

NewObjects RecordStoreObjects(const StoredObjects& stored, PackPlan* plan, PublishedList* list) {
  NewObjects fresh;
  for (size_t n = 0; n < plan->toIndex.size(); ++n)
    plan->indexDigests[list->files[plan->toIndex[n]].sha256] = stored.indexDigests[n];
  for (size_t n = 0; n < plan->toCompress.size(); ++n) {
    if (stored.compressedSizes[n] > 0) {
      plan->compressedSizes[list->files[plan->toCompress[n]].sha256] = stored.compressedSizes[n];
      ++fresh.compressed;
    }
  }
  std::map<std::string, std::pair<size_t, size_t>> memberOf;  // digest -> pack, member
  for (size_t n = 0; n < plan->split.size(); ++n) {
    for (size_t k = 0; k < plan->split[n].size(); ++k)
      memberOf[list->files[plan->packed[plan->split[n][k]]].sha256] = {n, k};
    fresh.packs += stored.packs[n].fresh ? 1 : 0;
  }
  for (PublishedFile& file : list->files) {
    auto index = plan->indexDigests.find(file.sha256);
    if (index != plan->indexDigests.end()) file.chunks = index->second;
    auto compressed = plan->compressedSizes.find(file.sha256);
    if (compressed != plan->compressedSizes.end()) file.compressed = compressed->second;
    auto member = memberOf.find(file.sha256);
    if (member == memberOf.end()) continue;
    const WrittenPack& pack = stored.packs[member->second.first];
    file.pack = static_cast<int64_t>(member->second.first);
    file.packOffset = pack.members[member->second.second].offset;
    file.packLength = pack.members[member->second.second].length;
  }
  for (const WrittenPack& pack : stored.packs) list->packs.push_back({pack.sha256, pack.size});
  return fresh;
}
