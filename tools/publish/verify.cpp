/*
 * Checks a store from its signed list down to the bytes of its objects, printing each fault and
 * going on where it can. RunVerify reads the list, lets NoteEntry gather what the entries say of
 * each content, then checks contents, chunk indexes and packs in parallel and the patches after
 * them. ListedStore is complete before the parallel part starts and is just read there, so it
 * needs no lock. The workers report through the one shared Problems object, whose count decides
 * the result.
 */
#include "tools/publish/verify.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/counted.h"
#include "base/json.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/chunk_tops.h"
#include "tools/publish/compress_store.h"
#include "tools/publish/key_file.h"
#include "tools/publish/pack_store.h"
#include "tools/publish/parallel_work.h"
#include "tools/publish/patch_check.h"
#include "tools/publish/zoffsets_files.h"
#include "update/list/manifest.h"

namespace {

// Digests serve as map keys and are compared as text with freshly computed ones, so upper case
// cannot be let through: the same digest in two spellings would count as two contents.
bool IsLowerHexDigest(const std::string& digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Shared by the parallel checks: the lock keeps lines whole and the count exact. RunVerify reads
// count without the lock, after the parallel work is over.
struct Problems {
  std::mutex lock;
  int count = 0;
  void Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    std::printf("%s\n", line.c_str());
    // A check of a large store can run long, so each line is shown at once even when stdout goes
    // to a pipe.
    std::fflush(stdout);
    ++count;
  }
};

// The elements of "files" that the launcher would drop without a word.
void ReportDroppedEntries(const std::string& body, Problems& problems) {
  // The body is parsed a second time because the entries in question are no longer in the
  // Manifest; the raw JSON still has them, with their place in the array.
  JsonValue root;
  if (!JsonParse(body, root)) return;
  const JsonValue& files = root.Member("files");
  for (size_t i = 0; i < files.items.size(); ++i) {
    const JsonValue& item = files.items[i];
    std::string path = item.Member("path").AsString();
    // Of the digest just the length is tested here. An entry with 64 characters that are not
    // lowercase hexadecimal is left to NoteEntry, which reports it.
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
  // An index found in the folder but not named by the list has no digest to be held against; it
  // goes straight to the comparison with its content.
  if (listed != listedIndexes.end()) {
    Sha256Hasher hasher;
    hasher.Feed(bytes.data(), bytes.size());
    std::string actual = hasher.FinishHex();
    if (actual != listed->second) {
      problems.Say(name + ": its digest is " + actual + ", the list says " + listed->second);
      // Stops here, since an index with other bytes than listed would add nothing but follow-on
      // faults to the report.
      return;
    }
  }
  int64_t size = listedSize;
  plat::FileAttributes attributes;
  // AllIndexes passes -1 for a content the list does not name. Its size then comes from the file
  // itself, which must exist for that.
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

// What the list names, gathered once for the checks.
struct ListedStore {
  std::map<std::string, int64_t> contents;          // digest -> listed size
  std::map<std::string, std::string> indexes;       // content digest -> "chunks"
  std::map<std::string, int64_t> compressed;        // content digest -> "compressed"
  std::vector<std::vector<ListedMember>> packMembers;  // per element of "packs"
  std::map<std::string, std::string> zchunks;       // content digest -> "zchunks"
  std::map<std::string, std::string> zoffsets;      // content digest -> "zoffsets"
  std::map<std::string, std::string> chunktops;     // content digest -> "chunktop"
};

// Reads manifest.signed and checks its signature; a list whose signature
// fails is still read, so that its other faults show too. False when there is
// no list to look at.
bool ReadSignedList(const std::u16string& store, const uint8_t publicKey[64], Problems& problems,
                    std::string* body, Manifest* manifest) {
  std::string envelope;
  if (!ReadWholeFile(store + u"manifest.signed", &envelope)) {
    problems.Say("manifest.signed: missing or unreadable");
    return false;
  }
  if (!VerifyManifestSignatureWithKey(envelope, publicKey, body)) {
    problems.Say("manifest.signed: the signature does not verify with this public key");
    // Without a whole header there is no body to cut out, and assign below would throw for a start
    // past the envelope's end.
    if (envelope.size() < kSignatureHeaderSize) return false;
    body->assign(envelope, kSignatureHeaderSize, std::string::npos);  // still look at the list
  }
  if (!ReadManifest(*body, manifest)) {
    problems.Say("manifest.signed: the body is not a file list the launcher accepts "
                 "(not JSON, or \"format\" is not 1)");
    return false;
  }
  return true;
}

// Notes what an entry says of its content, saying so when another entry of
// the same content said otherwise.
template <typename Value>
void NoteSame(std::map<std::string, Value>& seen, const std::string& digest, const Value& value,
              const std::string& path, const char* field, Problems& problems) {
  // emplace keeps the value seen first, and every later entry is held against that one. With
  // "compressed" 100, 100 and 120 for one content, a single line is printed, for the third path.
  auto [it, fresh] = seen.emplace(digest, value);
  if (!fresh && it->second != value) {
    problems.Say("\"" + path + "\": listed with another \"" + field +
                 "\" than the same content elsewhere");
  }
}

// An entry whose digest is malformed is reported and leaves nothing in listed, so the later checks
// can turn each key into a file name as it stands. The optional fields are noted when the entry
// has them.
void NoteEntry(const ManifestEntry& entry, ListedStore& listed, Problems& problems) {
  const std::string path(entry.path);
  const std::string digest = DigestHex(entry);
  if (entry.chunks && IsLowerHexDigest(digest))
    NoteSame(listed.indexes, digest, std::string(entry.chunks, 64), path, "chunks", problems);
  if (!IsLowerHexDigest(digest)) {
    problems.Say("\"" + path + "\": the digest is not lowercase hexadecimal");
    return;
  }
  if (entry.compressed > 0)
    NoteSame(listed.compressed, digest, entry.compressed, path, "compressed", problems);
  // Pack numbers start at 1 and 0 means no pack, so pack 1 goes to packMembers[0]. RunVerify must
  // have sized packMembers to the number of packs before this runs.
  if (entry.pack > 0) {
    std::vector<ListedMember>& members = listed.packMembers[entry.pack - 1];
    members.push_back({entry.packOffset, entry.packLength, entry.size, digest, path});
  }
  if (entry.zchunks) NoteSame(listed.zchunks, digest, ZChunksHex(entry), path, "zchunks", problems);
  if (entry.zoffsets)
    NoteSame(listed.zoffsets, digest, ZOffsetsHex(entry), path, "zoffsets", problems);
  if (entry.chunktop)
    NoteSame(listed.chunktops, digest, ChunkTopHex(entry), path, "chunktop", problems);
  // The first size listed for a content stays and is the one CheckContent later uses; an entry
  // with a different size gets its own line here.
  auto [it, fresh] = listed.contents.emplace(digest, entry.size);
  if (!fresh && it->second != entry.size) {
    problems.Say("\"" + path + "\": listed with size " + std::to_string(entry.size) +
                 " but the same content is listed elsewhere with size " +
                 std::to_string(it->second));
  }
}

// Every index: the listed ones and any other that files/ holds.
std::map<std::string, int64_t> AllIndexes(const std::u16string& store, ListedStore& listed) {
  std::map<std::string, int64_t> indexes;  // content digest -> its size (-1: not listed)
  // The lookup with [] adds nothing to contents, because NoteEntry records a size for each content
  // whose index it records.
  for (const auto& [digest, chunks] : listed.indexes) indexes[digest] = listed.contents[digest];
  std::vector<plat::DirEntry> names;
  plat::ListFolder(store + u"files\\", &names);
  const std::u16string ending = u".chunks";
  for (const plat::DirEntry& name : names) {
    // A match has 71 characters, the 64 of the digest and 7 for the ending. A name ending in
    // ".zchunks" has 72 and is passed over.
    if (name.directory || name.name.size() != 64 + ending.size() ||
        name.name.compare(64, ending.size(), ending) != 0) {
      continue;
    }
    std::string digest = WideToUtf8(name.name.substr(0, 64));
    auto content = listed.contents.find(digest);
    // emplace leaves an index already taken from the list as it is. For the others the size may
    // still be known, when the list names the content but not its index.
    indexes.emplace(digest, content == listed.contents.end() ? -1 : content->second);
  }
  return indexes;
}

// files/<sha256>.z against its listed size and the content.
void CheckCompressedCopy(const std::u16string& store, const std::string& digest, int64_t size,
                         int64_t listedSize, Problems& problems) {
  const std::u16string object = store + u"files\\" + CompressedObjectName(digest);
  const std::string objectName = "files/" + digest + ".z";
  plat::FileAttributes attributes;
  // Presence and size are looked at first because they cost one query, while CheckCompressedObject
  // has to work through the object itself.
  if (!plat::QueryAttributes(object, &attributes) || attributes.directory) {
    problems.Say(objectName + ": missing");
  } else if (static_cast<int64_t>(attributes.size) != listedSize) {
    problems.Say(objectName + ": " + Counted(attributes.size, "byte", "bytes") +
                 ", listed with " + std::to_string(listedSize));
  } else {
    const std::string why = CheckCompressedObject(object, size, digest);
    if (!why.empty()) problems.Say(objectName + ": " + why);
  }
}

// One content's files/<sha256>, then its compressed copy and chunks when listed.
void CheckContent(const std::u16string& store, const std::string& digest, int64_t size,
                  const ListedStore& listed, Problems& problems) {
  std::u16string path = store + u"files\\" + Utf8ToWide(digest);
  std::string name = "files/" + digest;
  plat::FileAttributes attributes;
  // The content is hashed only when its size is right, which spares reading a large file already
  // known to be wrong. A fault here does not end the method: the compressed copy and the other
  // derived files are checked all the same.
  if (!plat::QueryAttributes(path, &attributes) || attributes.directory) {
    problems.Say(name + ": missing");
  } else if (static_cast<int64_t>(attributes.size) != size) {
    problems.Say(name + ": " + Counted(attributes.size, "byte", "bytes") + ", listed with " +
                 std::to_string(size));
  } else {
    std::string actual = HashFile(path);
    if (actual.empty()) {
      problems.Say(name + ": unreadable");
    } else if (actual != digest) {
      problems.Say(name + ": its content has the digest " + actual);
    }
  }
  auto compressed = listed.compressed.find(digest);
  if (compressed != listed.compressed.end())
    CheckCompressedCopy(store, digest, size, compressed->second, problems);
  auto zchunks = listed.zchunks.find(digest);
  if (zchunks != listed.zchunks.end()) {
    const std::string why =
        CheckCompressedChunks(store + u"files\\", digest, size, zchunks->second);
    if (!why.empty()) problems.Say(name + ".zchunks: " + why);
  }
  auto zoffsets = listed.zoffsets.find(digest);
  // The offsets point into the compressed copy, so this check also needs the size the list gives
  // for files/<sha256>.z.
  if (zoffsets != listed.zoffsets.end() && compressed != listed.compressed.end()) {
    const std::string why = CheckZOffsets(store + u"files\\", digest, size, compressed->second,
                                          zoffsets->second);
    if (!why.empty()) problems.Say(name + ".zoffsets: " + why);
  }
  auto chunktop = listed.chunktops.find(digest);
  if (chunktop != listed.chunktops.end()) {
    const std::string why = CheckChunkTop(store + u"files\\", digest, size,
                                          listed.zchunks.count(digest) > 0, chunktop->second);
    if (!why.empty()) problems.Say(name + ".ctop: " + why);
  }
}

// Element k of "packs" against packs/<sha256> and its listed members.
void CheckListedPack(const std::u16string& store, const PackObject& pack, size_t k,
                     const std::vector<ListedMember>& members, Problems& problems) {
  // Size 0 marks an element that could not be read. It keeps its place in packs, so the numbers of
  // the elements after it still hold.
  if (pack.size == 0) {
    problems.Say("packs element " + std::to_string(k + 1) +
                 ": the launcher reads no pack there (bad digest or size)");
    return;
  }
  const std::string digest = PackHex(pack);
  const std::string why =
      CheckPack(store + u"packs\\" + Utf8ToWide(digest), pack.size, digest, members);
  if (!why.empty()) problems.Say("packs/" + digest + ": " + why);
}

}  // namespace

int RunVerify(const std::u16string& store, const uint8_t publicKey[64]) {
  Problems problems;
  std::string body;
  Manifest manifest;
  if (!ReadSignedList(store, publicKey, problems, &body, &manifest)) return 1;
  ReportDroppedEntries(body, problems);

  ListedStore listed;
  // Has to come before the NoteEntry loop, which indexes packMembers by pack number and does not
  // grow it.
  listed.packMembers.resize(manifest.packs.size());
  for (const ManifestEntry& entry : manifest.entries) NoteEntry(entry, listed, problems);
  const std::map<std::string, int64_t> indexes = AllIndexes(store, listed);

  // Contents, then indexes, then packs, over all cores.
  std::vector<std::pair<std::string, int64_t>> work(listed.contents.begin(), listed.contents.end());
  // Copied from the map into a vector, as the workers pick their item by number.
  std::vector<std::pair<std::string, int64_t>> indexWork(indexes.begin(), indexes.end());
  const size_t checks = work.size() + indexWork.size();
  RunInParallel(
      checks + manifest.packs.size(),
      [&](size_t i) {
        // One running number covers three kinds of work. With 10 contents, 4 indexes and 2 packs,
        // checks is 14: 0 to 9 are contents, 10 to 13 indexes, and 14 and 15 become packs 0 and 1.
        // The ranges are tested from the top down, so the order of these branches matters.
        if (i >= checks) {
          CheckListedPack(store, manifest.packs[i - checks], i - checks,
                          listed.packMembers[i - checks], problems);
        } else if (i >= work.size()) {
          const auto& [digest, listedSize] = indexWork[i - work.size()];
          CheckIndex(store, digest, listedSize, listed.indexes, problems);
        } else {
          CheckContent(store, work[i].first, work[i].second, listed, problems);
        }
        // True whatever the check found: faults are counted in problems and do not go through the
        // return value, so one bad object does not hide the next.
        return true;
      },
      [] {});
  CheckListedPatches(store, manifest, [&](const std::string& line) { problems.Say(line); });
  if (problems.count == 0) {
    std::printf("store is good: %s, %s, %s, %s, build \"%s\"\n",
                Counted(manifest.entries.size(), "file", "files").c_str(),
                Counted(listed.contents.size(), "content", "contents").c_str(),
                Counted(indexes.size(), "chunk index", "chunk indexes").c_str(),
                Counted(manifest.packs.size(), "pack", "packs").c_str(), manifest.build.c_str());
    return 0;
  }
  return 1;
}
