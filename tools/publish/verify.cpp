#include "tools/publish/verify.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "base/counted.h"
#include "base/json.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/key_file.h"
#include "tools/publish/pack_store.h"
#include "tools/publish/parallel_work.h"
#include "update/list/manifest.h"

namespace {

bool IsLowerHexDigest(const std::string& digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct Problems {
  std::mutex lock;
  int count = 0;
  void Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    ++count;
  }
};

// The elements of "files" that the launcher would drop without a word.
void ReportDroppedEntries(const std::string& body, Problems& problems) {
  JsonValue root;
  if (!JsonParse(body, root)) return;
  const JsonValue& files = root.Member("files");
  for (size_t i = 0; i < files.items.size(); ++i) {
    const JsonValue& item = files.items[i];
    std::string path = item.Member("path").AsString();
    if (!IsAcceptableListedPath(path) || item.Member("sha256").AsString().size() != 64) {
      problems.Say("entry " + std::to_string(i + 1) + " (\"" + path +
                   "\"): the launcher drops it (bad path or digest)");
    }
  }
}

// One chunk index against the list's "chunks" digest (when listed) and against
// the content it describes.
void CheckIndex(const std::u16string& store, const std::string& digest, int64_t listedSize,
                const std::map<std::string, std::string>& listedIndexes, Problems& problems) {
  std::u16string indexPath = store + u"files\\" + ChunkIndexName(digest);
  std::u16string contentPath = store + u"files\\" + Utf8ToWide(digest);
  std::string name = "files/" + digest + ".chunks";
  auto listed = listedIndexes.find(digest);
  std::string bytes;
  if (!ReadWholeFile(indexPath, &bytes)) {
    problems.Say(name + ": missing, but the list names it");
    return;
  }
  if (listed != listedIndexes.end()) {
    Sha256Hasher hasher;
    hasher.Feed(bytes.data(), bytes.size());
    std::string actual = hasher.FinishHex();
    if (actual != listed->second) {
      problems.Say(name + ": its digest is " + actual + ", the list says " + listed->second);
      return;
    }
  }
  int64_t size = listedSize;
  plat::FileAttributes attributes;
  if (size < 0) {
    if (!plat::QueryAttributes(contentPath, &attributes) || attributes.directory) {
      problems.Say(name + ": the content it describes is missing");
      return;
    }
    size = static_cast<int64_t>(attributes.size);
  }
  std::string problem = CheckChunkIndex(indexPath, contentPath, size);
  if (!problem.empty()) problems.Say(name + ": " + problem);
}

}  // namespace

int RunVerify(const std::u16string& store, const uint8_t publicKey[64]) {
  Problems problems;
  std::string envelope;
  if (!ReadWholeFile(store + u"manifest.signed", &envelope)) {
    problems.Say("manifest.signed: missing or unreadable");
    return 1;
  }
  std::string body;
  if (!VerifyManifestSignatureWithKey(envelope, publicKey, &body)) {
    problems.Say("manifest.signed: the signature does not verify with this public key");
    if (envelope.size() < kSignatureHeaderSize) return 1;
    body.assign(envelope, kSignatureHeaderSize, std::string::npos);  // still look at the list
  }
  Manifest manifest;
  if (!ReadManifest(body, &manifest)) {
    problems.Say("manifest.signed: the body is not a file list the launcher accepts "
                 "(not JSON, or \"format\" is not 1)");
    return 1;
  }
  ReportDroppedEntries(body, problems);

  std::map<std::string, int64_t> contents;  // digest -> listed size
  std::map<std::string, std::string> listedIndexes;  // content digest -> "chunks"
  std::map<std::string, int64_t> listedCompressed;   // content digest -> "compressed"
  std::vector<std::vector<ListedMember>> packMembers(manifest.packs.size());
  std::map<std::string, std::string> listedZChunks;  // content digest -> "zchunks"
  for (const ManifestEntry& entry : manifest.entries) {
    const std::string path(entry.path);
    const std::string digest = DigestHex(entry);
    if (entry.chunks && IsLowerHexDigest(digest)) {
      const std::string chunks(entry.chunks, 64);
      auto [it, fresh] = listedIndexes.emplace(digest, chunks);
      if (!fresh && it->second != chunks) {
        problems.Say("\"" + path + "\": listed with another \"chunks\" than the same "
                     "content elsewhere");
      }
    }
    if (!IsLowerHexDigest(digest)) {
      problems.Say("\"" + path + "\": the digest is not lowercase hexadecimal");
      continue;
    }
    if (entry.compressed > 0) {
      auto [it, fresh] = listedCompressed.emplace(digest, entry.compressed);
      if (!fresh && it->second != entry.compressed) {
        problems.Say("\"" + path + "\": listed with another \"compressed\" than the same "
                     "content elsewhere");
      }
    }
    if (entry.pack > 0) {
      std::vector<ListedMember>& members = packMembers[entry.pack - 1];
      members.push_back({entry.packOffset, entry.packLength, entry.size, digest, path});
    }
    if (entry.zchunks) {
      const std::string zchunks = ZChunksHex(entry);
      auto [it, fresh] = listedZChunks.emplace(digest, zchunks);
      if (!fresh && it->second != zchunks) {
        problems.Say("\"" + path + "\": listed with another \"zchunks\" than the same "
                     "content elsewhere");
      }
    }
    auto [it, fresh] = contents.emplace(digest, entry.size);
    if (!fresh && it->second != entry.size) {
      problems.Say("\"" + path + "\": listed with size " + std::to_string(entry.size) +
                   " but the same content is listed elsewhere with size " +
                   std::to_string(it->second));
    }
  }
  // Every index: the listed ones and any other that files/ holds.
  std::map<std::string, int64_t> indexes;  // content digest -> its size (-1: not listed)
  for (const auto& [digest, chunks] : listedIndexes) indexes[digest] = contents[digest];
  std::vector<plat::DirEntry> names;
  plat::ListFolder(store + u"files\\", &names);
  const std::u16string ending = u".chunks";
  for (const plat::DirEntry& name : names) {
    if (name.directory || name.name.size() != 64 + ending.size() ||
        name.name.compare(64, ending.size(), ending) != 0) {
      continue;
    }
    std::string digest = WideToUtf8(name.name.substr(0, 64));
    auto listed = contents.find(digest);
    indexes.emplace(digest, listed == contents.end() ? -1 : listed->second);
  }

  std::vector<std::pair<std::string, int64_t>> work(contents.begin(), contents.end());
  std::vector<std::pair<std::string, int64_t>> indexWork(indexes.begin(), indexes.end());
  const size_t checks = work.size() + indexWork.size();
  RunInParallel(
      checks + manifest.packs.size(),
      [&](size_t i) {
        if (i >= checks) {
          const PackObject& pack = manifest.packs[i - checks];
          if (pack.size == 0) {
            problems.Say("packs element " + std::to_string(i - checks + 1) +
                         ": the launcher reads no pack there (bad digest or size)");
            return true;
          }
          const std::string digest = PackHex(pack);
          const std::string why = CheckPack(store + u"packs\\" + Utf8ToWide(digest), pack.size,
                                            digest, packMembers[i - checks]);
          if (!why.empty()) problems.Say("packs/" + digest + ": " + why);
          return true;
        }
        if (i >= work.size()) {
          const auto& [digest, listedSize] = indexWork[i - work.size()];
          CheckIndex(store, digest, listedSize, listedIndexes, problems);
          return true;
        }
        const auto& [digest, size] = work[i];
        std::u16string path = store + u"files\\" + Utf8ToWide(digest);
        std::string name = "files/" + digest;
        plat::FileAttributes attributes;
        if (!plat::QueryAttributes(path, &attributes) || attributes.directory) {
          problems.Say(name + ": missing");
        } else if (static_cast<int64_t>(attributes.size) != size) {
          problems.Say(name + ": " + Counted(attributes.size, "byte", "bytes") +
                       ", listed with " + std::to_string(size));
        } else {
          std::string actual = HashFile(path);
          if (actual.empty()) {
            problems.Say(name + ": unreadable");
          } else if (actual != digest) {
            problems.Say(name + ": its content has the digest " + actual);
          }
        }
        auto compressed = listedCompressed.find(digest);
        if (compressed != listedCompressed.end()) {
          const std::u16string object = store + u"files\\" + CompressedObjectName(digest);
          const std::string objectName = name + ".z";
          if (!plat::QueryAttributes(object, &attributes) || attributes.directory) {
            problems.Say(objectName + ": missing");
          } else if (static_cast<int64_t>(attributes.size) != compressed->second) {
            problems.Say(objectName + ": " + Counted(attributes.size, "byte", "bytes") +
                         ", listed with " + std::to_string(compressed->second));
          } else {
            const std::string why = CheckCompressedObject(object, size, digest);
            if (!why.empty()) problems.Say(objectName + ": " + why);
          }
        }
        auto zchunks = listedZChunks.find(digest);
        if (zchunks != listedZChunks.end()) {
          const std::string why =
              CheckCompressedChunks(store + u"files\\", digest, size, zchunks->second);
          if (!why.empty()) problems.Say(name + ".zchunks: " + why);
        }
        return true;
      },
      [] {});
  if (problems.count == 0) {
    std::printf("store is good: %s, %s, %s, %s, build \"%s\"\n",
                Counted(manifest.entries.size(), "file", "files").c_str(),
                Counted(contents.size(), "content", "contents").c_str(),
                Counted(indexes.size(), "chunk index", "chunk indexes").c_str(),
                Counted(manifest.packs.size(), "pack", "packs").c_str(), manifest.build.c_str());
    return 0;
  }
  return 1;
}
