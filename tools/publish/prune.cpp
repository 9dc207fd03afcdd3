#include "tools/publish/prune.h"

#include <cstdio>
#include <set>

#include "base/counted.h"
#include "base/format.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "platform/fs.h"
#include "tools/publish/key_file.h"
#include "tools/publish/patch_check.h"
#include "tools/publish/tool_paths.h"
#include "update/list/manifest.h"
#include "update/run/launcher_config.h"

namespace {

bool IsLowerHex64(std::u16string_view text) {
  if (text.size() != 64) return false;
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// The digest of a name of the store's own form, or empty.
std::u16string ObjectDigest(const std::u16string& name) {
  if (name.size() < 64 || !IsLowerHex64(std::u16string_view(name).substr(0, 64))) return u"";
  const std::u16string rest = name.substr(64);
  if (rest.empty() || rest == u".z" || rest == u".chunks" || rest == u".zchunks" ||
      rest == u".zindex" || rest == u".zoffsets" || rest == u".ctop") {
    return name.substr(0, 64);
  }
  // A patch is kept by its whole name, which a kept list's entry names.
  if (IsPatchObjectName(name)) return name;
  return u"";
}

// Adds the content digests of the signed list at path; false (with a message)
// when it cannot be read, does not verify or is no list the launcher reads.
bool AddKeptDigests(const std::u16string& path, const std::string& shown,
                    const std::vector<PublicKey>& keys, std::set<std::u16string>* kept,
                    std::set<std::u16string>* keptPacks) {
  std::string envelope, body;
  Manifest manifest;
  if (!ReadWholeFile(path, &envelope)) {
    Complain("cannot read the list " + InQuotes(shown));
    return false;
  }
  // After a key rotation the kept lists may be signed with different keys.
  if (CheckEnvelopeWithKeys(envelope, keys, nullptr) != EnvelopeCheck::Verified ||
      !ReadManifest(body.assign(envelope, kSignatureHeaderSize, std::string::npos), &manifest)) {
    Complain(InQuotes(shown) + (keys.size() == 1
                                    ? " is not a file list signed with this public key"
                                    : " is not a file list signed with one of these public keys"));
    return false;
  }
  for (const ManifestEntry& entry : manifest.entries) kept->insert(Utf8ToWide(DigestHex(entry)));
  AddListedPatchNames(manifest, kept);
  for (const PackObject& pack : manifest.packs) keptPacks->insert(Utf8ToWide(PackHex(pack)));
  return true;
}

struct PruneCount {
  size_t removed = 0, failed = 0;
  int64_t bytes = 0;
};

// Removes the objects of one folder whose digest (by digestOf; empty: not an
// object of the store's own form) no kept list names.
void PruneFolder(const std::u16string& folder, const std::string& shownFolder,
                 const std::set<std::u16string>& kept,
                 std::u16string (*digestOf)(const std::u16string&), bool dryRun,
                 PruneCount& count) {
  std::vector<plat::DirEntry> names;
  plat::ListFolder(folder, &names);
  for (const plat::DirEntry& name : names) {
    if (name.directory || name.link) continue;
    const std::u16string digest = digestOf(name.name);
    if (digest.empty() || kept.count(digest)) continue;
    plat::FileAttributes attributes;
    const int64_t size =
        plat::QueryAttributes(folder + name.name, &attributes) ? attributes.size : 0;
    const std::string text = shownFolder + WideToUtf8(name.name);
    if (!dryRun && !plat::DeleteFile(folder + name.name)) {
      Complain("cannot remove " + text);
      ++count.failed;
      continue;
    }
    std::printf("%s %s\n", dryRun ? "would remove" : "removed", text.c_str());
    ++count.removed;
    count.bytes += size;
  }
}

// Adds the contents of the list of folder (of the main list, or of a channel)
// and of its next build's list, those that are there. False when one cannot be
// read or does not verify. *lists counts the lists read.
bool AddListsOfFolder(const std::u16string& folder, const std::string& shownFolder,
                      const std::vector<PublicKey>& publicKey, std::set<std::u16string>* kept,
                      std::set<std::u16string>* keptPacks, size_t* lists) {
  for (const char* list : {"manifest.signed", "next/manifest.signed"}) {
    const std::u16string path = folder + (list[0] == 'n' ? u"next\\manifest.signed"
                                                         : u"manifest.signed");
    if (!plat::Exists(path)) continue;
    if (!AddKeptDigests(path, shownFolder + list, publicKey, kept, keptPacks)) return false;
    ++*lists;
  }
  return true;
}

// Adds the contents of every channel's lists (channels/NAME/manifest.signed
// and channels/NAME/next/manifest.signed, NAME a channel name); a channel
// folder without a list has none.
bool AddChannelDigests(const std::u16string& store, const std::vector<PublicKey>& publicKey,
                       std::set<std::u16string>* kept, std::set<std::u16string>* keptPacks,
                       size_t* lists) {
  std::vector<plat::DirEntry> channels;
  if (!plat::Exists(store + u"channels")) return true;
  if (!plat::ListFolder(store + u"channels\\", &channels)) {
    Complain("cannot list the store's channels/ folder");
    return false;
  }
  for (const plat::DirEntry& channel : channels) {
    if (!channel.directory || channel.link || !IsChannelName(channel.name)) continue;
    if (!AddListsOfFolder(store + u"channels\\" + channel.name + u"\\",
                          "channels/" + WideToUtf8(channel.name) + "/", publicKey, kept,
                          keptPacks, lists))
      return false;
  }
  return true;
}

// A pack's name is its digest alone.
std::u16string PackDigest(const std::u16string& name) {
  return IsLowerHex64(name) ? name : u"";
}

}  // namespace

int RunPrune(const std::u16string& store, const std::vector<PublicKey>& publicKey,
             const std::vector<std::u16string>& keptLists, const std::vector<std::string>& shown,
             bool dryRun) {
  std::set<std::u16string> kept, keptPacks;
  if (!AddKeptDigests(store + u"manifest.signed", "manifest.signed", publicKey, &kept, &keptPacks))
    return 1;
  for (size_t i = 0; i < keptLists.size(); ++i) {
    if (!AddKeptDigests(keptLists[i], shown[i], publicKey, &kept, &keptPacks)) return 1;
  }
  size_t channelLists = 0;
  if (plat::Exists(store + u"next\\manifest.signed") &&
      !AddKeptDigests(store + u"next\\manifest.signed", "next/manifest.signed", publicKey, &kept,
                      &keptPacks))
    return 1;
  if (plat::Exists(store + u"next\\manifest.signed")) ++channelLists;
  if (!AddChannelDigests(store, publicKey, &kept, &keptPacks, &channelLists)) return 1;
  const std::u16string folder = store + u"files\\";
  std::vector<plat::DirEntry> names;
  if (!plat::ListFolder(folder, &names)) {
    Complain("cannot list the store's files/ folder");
    return 1;
  }
  PruneCount count;
  PruneFolder(folder, "files/", kept, ObjectDigest, dryRun, count);
  // A store of an older publisher has no packs/ folder: nothing to do there.
  if (plat::Exists(store + u"packs"))
    PruneFolder(store + u"packs\\", "packs/", keptPacks, PackDigest, dryRun, count);
  const size_t lists = keptLists.size() + 1 + channelLists;
  const std::string which = lists == 1 ? "that the 1 kept list does not name"
                                       : "that none of the " + std::to_string(lists) +
                                             " kept lists names";
  std::printf("%s %s (%s) %s\n", dryRun ? "would remove" : "removed",
              Counted(count.removed, "object", "objects").c_str(),
              WideToUtf8(FormatSize(count.bytes)).c_str(), which.c_str());
  return count.failed ? 1 : 0;
}
