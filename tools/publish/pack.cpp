#include "tools/publish/pack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "base/counted.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "net/sha256.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/game_walk.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/pack_guards.h"
#include "tools/publish/pack_store.h"
#include "tools/publish/parallel_work.h"
#include "tools/publish/publish_lock.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "update/list/manifest.h"

namespace {

std::string SizeText(int64_t bytes) { return WideToUtf8(FormatSize(bytes)); }

// One progress line on stderr, rewritten in place; a final call ends it.
class ProgressLine {
 public:
  explicit ProgressLine(const char* what) : what_(what) {}
  void Show(size_t files, size_t totalFiles, int64_t bytes, int64_t totalBytes) {
    std::fprintf(stderr, "\r%s: %zu/%zu files, %s of %s   ", what_, files, totalFiles,
                 SizeText(bytes).c_str(), SizeText(totalBytes).c_str());
    std::fflush(stderr);
  }
  void End() {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  const char* what_;
};

// "storing: 3/5 files, 1.2 MB of 7.4 MB, 1/2 chunk indexes", rewritten in place.
void ShowStoring(size_t files, size_t totalFiles, int64_t bytes, int64_t totalBytes,
                 size_t indexes, size_t totalIndexes) {
  std::fprintf(stderr, "\rstoring: %zu/%zu files, %s of %s, %zu/%zu chunk indexes   ", files,
               totalFiles, SizeText(bytes).c_str(), SizeText(totalBytes).c_str(), indexes,
               totalIndexes);
  std::fflush(stderr);
}

std::u16string LoweredRelative(const std::string& argument) {
  std::u16string path = Utf8ToWide(argument);
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return LowerCaseWide(path);
}

// Keeps the first message reported by any worker.
struct FirstProblem {
  std::mutex lock;
  std::string text;
  void Set(const std::string& message) {
    std::lock_guard<std::mutex> hold(lock);
    if (text.empty()) text = message;
  }
};

// The "created" of the store's current list, when the key signed it and the
// launcher reads it: launchers that ran with that list refuse a lower one.
bool CurrentListCreated(const std::u16string& store, const SigningKey& key, int64_t* created,
                        std::string* currentBody = nullptr) {
  std::string envelope;
  std::string body;
  Manifest manifest;
  if (!ReadWholeFile(store + u"manifest.signed", &envelope) ||
      !VerifyManifestSignatureWithKey(envelope, key.publicKey, &body) ||
      !ReadManifest(body, &manifest)) {
    return false;
  }
  *created = manifest.created;
  if (currentBody) *currentBody = std::move(body);
  return true;
}

int Pack(const PackOptions& options, const SigningKey& key, PublishingLockFile& lock) {
  std::vector<std::u16string> excludes;
  for (const std::string& pattern : options.excludes) excludes.push_back(LoweredRelative(pattern));

  std::vector<GameFile> found;
  std::string problem = WalkGameFolder(options.game, excludes, &found);
  if (!problem.empty()) {
    Complain("cannot publish " + problem);
    return 1;
  }

  PublishedList list;
  list.build = options.build;
  list.note = options.note;
  list.created = options.created;
  list.cleanTop = options.cleanTop;
  list.cleanDirs = options.cleanDirs;
  list.files.resize(found.size());
  for (size_t i = 0; i < found.size(); ++i) list.files[i].path = WideToUtf8(found[i].relative);

  for (const std::string& seed : options.seeds) {
    std::u16string wanted = LoweredRelative(seed);
    bool matched = false;
    for (size_t i = 0; i < found.size(); ++i) {
      if (LowerCaseWide(found[i].relative) == wanted) list.files[i].seed = matched = true;
    }
    if (!matched) {
      Complain("--seed \"" + seed + "\" names no file of the game folder");
      return 1;
    }
  }

  // Sizes first, so that the progress line can show the total.
  int64_t totalBytes = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(found[i].full, &attributes)) {
      Complain("cannot read " + InQuotes(found[i].relative));
      return 1;
    }
    list.files[i].size = static_cast<int64_t>(attributes.size);
    totalBytes += list.files[i].size;
  }

  std::atomic<int64_t> hashedBytes{0};
  std::atomic<size_t> hashedFiles{0};
  FirstProblem failure;
  ProgressLine hashing("hashing");
  bool hashedAll = RunInParallel(
      found.size(),
      [&](size_t i) {
        std::string digest = HashFile(found[i].full, &hashedBytes);
        if (digest.empty()) {
          failure.Set("cannot read " + InQuotes(found[i].relative));
          return false;
        }
        plat::FileAttributes after;
        if (!plat::QueryAttributes(found[i].full, &after) ||
            static_cast<int64_t>(after.size) != list.files[i].size) {
          failure.Set("cannot publish " + InQuotes(found[i].relative) +
                      ": it changed while it was being packed");
          return false;
        }
        // A key or a store's list among the game's files would be published.
        const std::u16string name = LowerCaseWide(found[i].relative);
        if (list.files[i].size < 4096 ||
            (name.size() >= 15 && name.compare(name.size() - 15, 15, u"manifest.signed") == 0)) {
          std::string why = ContentProblem(found[i].full, found[i].relative);
          if (!why.empty()) {
            failure.Set("cannot publish " + why);
            return false;
          }
        }
        list.files[i].sha256 = digest;
        ++hashedFiles;
        return true;
      },
      [&] {
        lock.RefreshIfDue();
        hashing.Show(hashedFiles, found.size(), hashedBytes, totalBytes);
      });
  hashing.End();
  if (!hashedAll) {
    Complain(failure.text);
    return 1;
  }

  // The store is made only now: a pack refused while it read the game folder
  // leaves no trace in it.
  if (!MakeFolders(options.store + u"files\\")) {
    Complain("cannot make the store folder " + InQuotes(options.storeShown));
    return 1;
  }

  // Each content once, copied from the first file that has it, unless the
  // store already holds it with the right size.
  std::map<std::string, size_t> firstWithContent;
  for (size_t i = 0; i < list.files.size(); ++i) firstWithContent.emplace(list.files[i].sha256, i);
  std::u16string filesFolder = options.store + u"files\\";
  std::vector<size_t> toCopy;
  int64_t bytesToCopy = 0;
  for (const auto& [digest, i] : firstWithContent) {
    plat::FileAttributes attributes;
    std::u16string target = filesFolder + Utf8ToWide(digest);
    if (plat::QueryAttributes(target, &attributes) && !attributes.directory &&
        static_cast<int64_t>(attributes.size) == list.files[i].size) {
      continue;
    }
    toCopy.push_back(i);
    bytesToCopy += list.files[i].size;
  }
  const int64_t newBytes = bytesToCopy;

  // Chunk indexes of the large contents: one already in the store is kept,
  // any other is cut from the game's file beside the copies.
  std::map<std::string, std::string> indexDigests;  // content digest -> index digest
  std::vector<size_t> toIndex;
  for (const auto& [digest, i] : firstWithContent) {
    if (!options.chunks || list.files[i].size < options.chunksFrom) continue;
    std::string existing =
        ExistingChunkIndexDigest(filesFolder + ChunkIndexName(digest), list.files[i].size);
    if (existing.empty()) {
      toIndex.push_back(i);
    } else {
      indexDigests[digest] = existing;
    }
  }
  std::vector<std::string> madeDigests(toIndex.size());

  // Compressed objects and packs. A compressed object already in the store is
  // kept, any other is made from the game's file (checked against its digest on the way); a content that goes
  // into a pack gets none, its member being its compressed form. The packs hold
  // the small contents, each once, in list order, written from the game's
  // files (a compressed object that is there already is copied). Both are made
  // in the pass that copies the contents, over all cores, the largest
  // pieces first (compressions, pack members, chunk indexes, then the copies), so that
  // a long content's deflate runs beside the copies rather than after them.
  std::map<std::string, int64_t> compressedSizes;  // content digest -> object size
  size_t compressedNew = 0;
  std::vector<size_t> toCompress;
  int64_t bytesToCompress = 0;
  if (options.compress) {
    for (const auto& [digest, i] : firstWithContent) {
      plat::FileAttributes attributes;
      if (plat::QueryAttributes(filesFolder + CompressedObjectName(digest), &attributes) &&
          !attributes.directory && attributes.size > 0) {
        compressedSizes[digest] = static_cast<int64_t>(attributes.size);
      } else if (list.files[i].size > 0 && !(options.packs && list.files[i].size < kPackedBelow)) {
        toCompress.push_back(i);
        bytesToCompress += list.files[i].size;
      }
    }
    std::stable_sort(toCompress.begin(), toCompress.end(),
                     [&](size_t a, size_t b) { return list.files[a].size > list.files[b].size; });
  }
  std::vector<size_t> packed;  // the first file of each small content, in list order
  if (options.packs) {
    std::map<std::string, bool> seen;
    for (size_t i = 0; i < list.files.size(); ++i) {
      // An empty file has nothing to fetch: its own request brings no body.
      if (list.files[i].size > 0 && list.files[i].size < kPackedBelow &&
          seen.emplace(list.files[i].sha256, true).second)
        packed.push_back(i);
    }
  }
  std::vector<int64_t> packedSizes;
  for (size_t i : packed) packedSizes.push_back(list.files[i].size);
  const std::vector<std::vector<size_t>> split = SplitIntoPacks(packedSizes, kPackTarget);
  const std::u16string packsFolder = options.store + u"packs\\";
  if (!split.empty() && !MakeFolders(packsFolder)) {
    Complain("cannot make the store folder packs/");
    return 1;
  }
  std::vector<int64_t> made(toCompress.size());
  std::vector<WrittenPack> written(split.size());
  std::atomic<int64_t> compressedBytes{0};
  std::atomic<size_t> compressedFiles{0};
  std::atomic<size_t> packsDone{0};

  // The line counts the contents copied into the store and their bytes; the
  // chunk indexes, cut from the same files on other cores, are counted apart
  // so that no byte is shown twice; compressions and packs get a line of their
  // own at the end.
  std::atomic<int64_t> copiedBytes{0};
  std::atomic<size_t> copiedFiles{0};
  std::atomic<size_t> madeIndexes{0};
  const size_t compressions = toCompress.size();
  // Pack members are encoded one per piece, so that the cores share the
  // packs evenly; each pack's encoded members wait in memory for its last one.
  const size_t packsEnd = compressions + packed.size();
  std::vector<std::string> encoded(packed.size());
  std::vector<size_t> packOf(packed.size());
  std::unique_ptr<std::atomic<size_t>[]> membersLeft(new std::atomic<size_t>[split.size()]);
  for (size_t p = 0; p < split.size(); ++p) {
    membersLeft[p] = split[p].size();
    for (size_t m : split[p]) packOf[m] = p;
  }
  bool copiedAll = RunInParallel(
      packsEnd + toIndex.size() + toCopy.size(),
      [&](size_t n) {
        if (n < compressions) {
          const size_t i = toCompress[n];
          const PublishedFile& file = list.files[i];
          std::string why = StoreCompressedCopy(found[i].full,
                                                filesFolder + CompressedObjectName(file.sha256),
                                                file.size, file.sha256, &made[n]);
          if (!why.empty()) {
            failure.Set("cannot store the compressed copy of " + InQuotes(found[i].relative) +
                        ": " + why);
            return false;
          }
          compressedBytes += file.size;
          ++compressedFiles;
          return true;
        }
        if (n < packsEnd) {
          // One member; the thread that encodes a pack's last member writes the pack.
          const size_t m = n - compressions;
          const size_t i = packed[m];
          const PublishedFile& file = list.files[i];
          PackMemberSource source;
          source.sha256 = file.sha256;
          source.size = file.size;
          source.raw = found[i].full;
          if (compressedSizes.count(file.sha256))
            source.compressed = filesFolder + CompressedObjectName(file.sha256);
          std::string why = EncodeMember(source, &encoded[m]);
          if (!why.empty()) {
            failure.Set("cannot store a pack: files/" + file.sha256 + ": " + why);
            return false;
          }
          const size_t p = packOf[m];
          if (--membersLeft[p] > 0) return true;
          std::vector<std::string> members;
          for (size_t k : split[p]) members.push_back(std::move(encoded[k]));
          why = StoreEncodedPack(packsFolder, members, &written[p]);
          if (!why.empty()) {
            failure.Set("cannot store a pack: " + why);
            return false;
          }
          ++packsDone;
          return true;
        }
        n -= packsEnd;
        bool index = n < toIndex.size();
        size_t i = index ? toIndex[n] : toCopy[n - toIndex.size()];
        const PublishedFile& file = list.files[i];
        std::string why =
            index ? StoreChunkIndex(found[i].full, filesFolder + ChunkIndexName(file.sha256),
                                    file.size, file.sha256, &madeDigests[n])
                  : StoreFileCopy(found[i].full, filesFolder + Utf8ToWide(file.sha256), file.size,
                                  file.sha256);
        if (!why.empty()) {
          failure.Set("cannot store " + std::string(index ? "the chunk index of " : "") +
                      InQuotes(found[i].relative) + ": " + why);
          return false;
        }
        if (index) {
          ++madeIndexes;
        } else {
          copiedBytes += file.size;
          ++copiedFiles;
        }
        return true;
      },
      [&] {
        lock.RefreshIfDue();
        ShowStoring(copiedFiles, toCopy.size(), copiedBytes, bytesToCopy, madeIndexes,
                    toIndex.size());
      });
  std::fputc('\n', stderr);
  if (!copiedAll) {
    Complain(failure.text);
    return 1;
  }
  if (compressions + split.size() > 0) {
    std::fprintf(stderr, "compressing: %zu/%zu files, %s of %s, %zu/%zu packs\n",
                 compressedFiles.load(), compressions, SizeText(compressedBytes).c_str(),
                 SizeText(bytesToCompress).c_str(), packsDone.load(), split.size());
  }
  for (size_t n = 0; n < toIndex.size(); ++n)
    indexDigests[list.files[toIndex[n]].sha256] = madeDigests[n];
  for (PublishedFile& file : list.files) {
    auto found = indexDigests.find(file.sha256);
    if (found != indexDigests.end()) file.chunks = found->second;
  }

  for (size_t n = 0; n < toCompress.size(); ++n) {
    if (made[n] > 0) {
      compressedSizes[list.files[toCompress[n]].sha256] = made[n];
      ++compressedNew;
    }
  }
  std::map<std::string, std::pair<size_t, size_t>> memberOf;  // digest -> pack, member
  size_t packsNew = 0;
  for (size_t n = 0; n < split.size(); ++n) {
    for (size_t k = 0; k < split[n].size(); ++k)
      memberOf[list.files[packed[split[n][k]]].sha256] = {n, k};
    packsNew += written[n].fresh ? 1 : 0;
  }
  for (PublishedFile& file : list.files) {
    auto compressed = compressedSizes.find(file.sha256);
    if (compressed != compressedSizes.end()) file.compressed = compressed->second;
    auto member = memberOf.find(file.sha256);
    if (member == memberOf.end()) continue;
    const WrittenPack& pack = written[member->second.first];
    file.pack = static_cast<int64_t>(member->second.first);
    file.packOffset = pack.members[member->second.second].offset;
    file.packLength = pack.members[member->second.second].length;
  }
  for (const WrittenPack& pack : written) list.packs.push_back({pack.sha256, pack.size});
  const size_t packCount = split.size(), packedContents = packed.size();

  if (options.compress && !AddCompressedChunks(filesFolder, &list, [&] { lock.RefreshIfDue(); })) return 1;
  std::string body = ManifestBodyText(list);
  // Two different lists with one "created" would both pass a launcher's
  // floor, so either could be served in place of the other.
  int64_t current = 0;
  std::string currentBody;
  if (!options.allowOlder && CurrentListCreated(options.store, key, &current, &currentBody) &&
      current == list.created && currentBody != body) {
    Complain("--created " + std::to_string(list.created) +
             " is the created value of the store's current list, which lists other files: "
             "launchers would take either list, so the other could be served in its place. "
             "Pack with a higher --created (the default, now, will do); --allow-older packs "
             "it anyway");
    return 1;
  }
  uint8_t digest[32];
  uint8_t signature[64];
  if (!plat::Sha256Once(body.data(), body.size(), digest) ||
      !plat::P256Sign(key.privateKey, key.publicKey, digest, signature)) {
    Complain("cannot sign the file list with the key");
    return 1;
  }
  if (!plat::P256Verify(key.publicKey, digest, signature)) {
    Complain("the key file's public key does not belong to its private key");
    return 1;
  }
  std::string envelope = "VORAND-SIG1 " + HexOf(signature, 64) + "\n" + body;
  problem = StoreFileData(options.store + u"manifest.signed", envelope);
  if (!problem.empty()) {
    Complain("cannot write manifest.signed: " + problem);
    return 1;
  }
  std::printf("packed build %s: %s, %s (%zu new, %s), %s in all, %s (%zu new), "
              "%zu compressed (%zu new), %s of %s (%zu new)\n",
              options.build.c_str(), Counted(list.files.size(), "file", "files").c_str(),
              Counted(firstWithContent.size(), "content", "contents").c_str(), toCopy.size(),
              SizeText(newBytes).c_str(), SizeText(totalBytes).c_str(),
              Counted(indexDigests.size(), "chunk index", "chunk indexes").c_str(), toIndex.size(),
              compressedSizes.size(), compressedNew, Counted(packCount, "pack", "packs").c_str(),
              Counted(packedContents, "content", "contents").c_str(), packsNew);
  return 0;
}

}  // namespace

int64_t NowSeconds() {
  return static_cast<int64_t>(plat::SystemTimeAsFileTime() / 10000000ull) - 11644473600ll;
}

int RunPack(const PackOptions& options) {
  std::string keyText;
  if (!ReadWholeFile(options.keyFile, &keyText)) {
    Complain("cannot read the key file " + InQuotes(options.keyFileShown));
    return 1;
  }
  SigningKey key;
  std::string keyProblem = ParseKeyFile(keyText, &key);
  if (!keyProblem.empty()) {
    Complain(InQuotes(options.keyFileShown) + ": " + keyProblem);
    return 1;
  }
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(options.game.substr(0, options.game.size() - 1), &attributes) ||
      !attributes.directory) {
    Complain("the game folder " + InQuotes(options.gameShown) + " does not exist");
    return 1;
  }
  std::string refusal = PlacementProblem(options);
  if (refusal.empty()) refusal = CreatedProblem(options.created, NowSeconds());
  if (refusal.empty()) refusal = CleanRulesProblem(options);
  if (!refusal.empty()) {
    Complain(refusal);
    return 1;
  }
  int64_t current = 0;
  const bool haveCurrent = CurrentListCreated(options.store, key, &current);
  PackOptions chosen = options;
  if (!options.createdGiven && haveCurrent && chosen.created <= current && current < INT64_MAX)
    chosen.created = current + 1;
  if (!options.allowOlder && haveCurrent && chosen.created < current) {
    Complain("--created " + std::to_string(options.created) + " is lower than " +
             std::to_string(current) + ", the created value of the store's current list: "
             "launchers that ran with that list refuse an older one. To roll a build back, "
             "pack its content with a new --created; --allow-older packs it anyway");
    return 1;
  }
  PublishingLockFile lock;
  if (!lock.Create(options.game, "vorand-publish: packing build " + options.build)) {
    Complain("cannot write publishing.lock into the game folder");
    return 1;
  }
  return Pack(chosen, key, lock);
}
