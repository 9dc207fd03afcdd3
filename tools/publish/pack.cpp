/*
 * Runs a whole pack, from checking the options to the signed list in the store. RunPack reads the
 * key, makes the refusals that need no hashing, settles the created value and takes the publishing
 * lock. Pack then lists and hashes the game, writes the store's objects and hands one
 * PublishedList from step to step until WriteSignedList turns it into text. PackListPath decides
 * which list is meant, so clearing releaseAt in a copy of the options leads from the next build's
 * list to the current one.
 */
#include "tools/publish/pack.h"

#include <cstdio>
#include <utility>

#include "base/counted.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "tools/publish/chunk_files.h"
#include "tools/publish/chunk_tops.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/next_announce.h"
#include "tools/publish/pack_game.h"
#include "tools/publish/pack_guards.h"
#include "tools/publish/pack_plan.h"
#include "tools/publish/pack_progress.h"
#include "tools/publish/pack_write.h"
#include "tools/publish/patch_lists.h"
#include "tools/publish/publish_lock.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "tools/publish/zoffsets_files.h"
#include "update/list/manifest.h"

namespace {

// The "created" of the store's current list, when the key signed it and the
// launcher reads it: launchers that ran with that list refuse a lower one.
bool CurrentListCreated(const std::u16string& listPath, const SigningKey& key, int64_t* created,
                        std::string* currentBody = nullptr) {
  // A missing list, one signed with another key and one that ReadManifest refuses all give false,
  // and created and currentBody then keep their values.
  std::string envelope;
  std::string body;
  Manifest manifest;
  if (!ReadWholeFile(listPath, &envelope) ||
      !VerifyManifestSignatureWithKey(envelope, key.publicKey, &body) ||
      !ReadManifest(body, &manifest)) {
    return false;
  }
  *created = manifest.created;
  if (currentBody) *currentBody = std::move(body);
  return true;
}

// Signs the list's body and writes it as the store's manifest.signed. False
// (after saying why) when it would share its "created" with the store's
// current, other list, or cannot be signed or written.
bool WriteSignedList(const PackOptions& options, const SigningKey& key, const PublishedList& list) {
  std::string body = ManifestBodyText(list);
  // Two different lists with one "created" would both pass a launcher's
  // floor, so either could be served in place of the other.
  int64_t current = 0;
  std::string currentBody;
  // The same body with the same created passes, so an unchanged list can be packed again. The
  // bodies are compared as text, so a different note alone makes it another list.
  if (!options.allowOlder && CurrentListCreated(PackListPath(options), key, &current, &currentBody) &&
      current == list.created && currentBody != body) {
    Complain("--created " + std::to_string(list.created) +
             " is the created value of the store's current list, which lists other files: "
             "launchers would take either list, so the other could be served in its place. "
             "Pack with a higher --created (the default, now, will do); --allow-older packs "
             "it anyway");
    return false;
  }
  uint8_t digest[32];
  uint8_t signature[64];
  if (!plat::Sha256Once(body.data(), body.size(), digest) ||
      !plat::P256Sign(key.privateKey, key.publicKey, digest, signature)) {
    Complain("cannot sign the file list with the key");
    return false;
  }
  // The key file holds the two halves on separate lines, so they may come from different keys.
  // Checking the new signature with the public half finds that out before the list is written.
  if (!plat::P256Verify(key.publicKey, digest, signature)) {
    Complain("the key file's public key does not belong to its private key");
    return false;
  }
  std::string envelope = "VORAND-SIG1 " + HexOf(signature, 64) + "\n" + body;
  if (PackListFolder(options) != options.store && !MakeFolders(PackListFolder(options))) {
    Complain("cannot make the list's folder in the store");
    return false;
  }
  std::string problem = StoreFileData(PackListPath(options), envelope);
  if (!problem.empty()) {
    Complain("cannot write manifest.signed: " + problem);
    return false;
  }
  return true;
}

void PrintSummary(const PackOptions& options, const PublishedList& list, const PackPlan& plan,
                  int64_t totalBytes, const NewObjects& fresh) {
  std::printf("packed build %s: %s, %s (%zu new, %s), %s in all, %s (%zu new), "
              "%zu compressed (%zu new), %s of %s (%zu new)\n",
              options.build.c_str(), Counted(list.files.size(), "file", "files").c_str(),
              Counted(plan.firstWithContent.size(), "content", "contents").c_str(),
              plan.toCopy.size(), SizeText(plan.bytesToCopy).c_str(), SizeText(totalBytes).c_str(),
              Counted(plan.indexDigests.size(), "chunk index", "chunk indexes").c_str(),
              plan.toIndex.size(), plan.compressedSizes.size(), fresh.compressed,
              Counted(plan.split.size(), "pack", "packs").c_str(),
              Counted(plan.packed.size(), "content", "contents").c_str(), fresh.packs);
}

int Pack(const PackOptions& options, const SigningKey& key, PublishingLockFile& lock) {
  std::vector<GameFile> found;
  PublishedList list;
  int64_t totalBytes = 0;
  if (!ListGameFiles(options, &found, &list, &totalBytes) ||
      !HashGameFiles(found, totalBytes, lock, &list)) {
    return 1;
  }
  // The store is made only now: a pack refused while it read the game folder
  // leaves no trace in it.
  const std::u16string filesFolder = options.store + u"files\\";
  if (!MakeFolders(filesFolder)) {
    Complain("cannot make the store folder " + InQuotes(options.storeShown));
    return 1;
  }
  PackPlan plan = PlanStore(options, list, filesFolder);
  StoredObjects stored;
  if (!WriteStoreObjects(plan, found, list, options.store, lock, &stored)) return 1;
  const NewObjects fresh = RecordStoreObjects(stored, &plan, &list);
  // Launchers before .zoffsets take a delta's chunks compressed only from
  // .zchunks, a second deflate of every indexed content: made on request.
  if (options.compress && options.zchunks &&
      !AddCompressedChunks(filesFolder, &list, [&] { lock.RefreshIfDue(); }))
    return 1;
  if (!AddPackPatches(options, key, filesFolder, &list, lock)) return 1;
  if (plan.chunkOffsets) AddZOffsets(filesFolder, &list);
  if (!AddChunkTops(filesFolder, &list)) return 1;
  // The list comes after the objects because a launcher may read it as soon as it is written, and
  // what it names must be there by then. It must also be complete, since a member added after
  // signing would not be in the body.
  if (!WriteSignedList(options, key, list)) return 1;
  // Launchers ask for the next build's list only once the current one says so.
  PackOptions current = options;
  // For channel "beta" this leads from channels\beta\next\manifest.signed to
  // channels\beta\manifest.signed, so the announcement stays within the channel.
  current.releaseAt = 0;
  if (options.releaseAt != 0 && !AnnounceNextBuild(PackListPath(current), key, options.releaseAt))
    return 1;
  PrintSummary(options, list, plan, totalBytes, fresh);
  return 0;
}

}  // namespace

std::u16string PackListFolder(const PackOptions& options) {
  std::u16string folder = options.store;
  if (!options.channel.empty()) folder += u"channels\\" + options.channel + u"\\";
  if (options.releaseAt != 0) folder += u"next\\";
  return folder;
}

std::u16string PackListPath(const PackOptions& options) {
  return PackListFolder(options) + u"manifest.signed";
}

// FILETIME counts ticks of 100 nanoseconds from 1601: dividing by ten million gives seconds, and
// 11644473600 is the number of seconds from 1601 to 1970. So 116444736000000000 ticks give 0. The
// cast comes before the subtraction, so a time before 1970 turns negative instead of wrapping.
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
  // The later checks run only while refusal is empty, so the first problem found is the one shown.
  std::string refusal = PlacementProblem(options);
  if (refusal.empty()) refusal = CreatedProblem(options.created, NowSeconds());
  if (refusal.empty()) refusal = CleanRulesProblem(options);
  if (!refusal.empty()) {
    Complain(refusal);
    return 1;
  }
  int64_t current = 0;
  const bool haveCurrent = CurrentListCreated(PackListPath(options), key, &current);
  PackOptions chosen = options;
  // With a current list of 1000 and a clock at 990, created becomes 1001. The INT64_MAX test keeps
  // the addition from overflowing; such a default value is then refused below.
  if (!options.createdGiven && haveCurrent && chosen.created <= current && current < INT64_MAX)
    chosen.created = current + 1;
  // Launchers take a next build's list only while it is newer than the current.
  PackOptions now = options;
  now.releaseAt = 0;
  int64_t released = 0;
  // This compares with the list that the next build will follow, while the check above used the
  // next list already in its place. A default created is raised, a given one is refused, and
  // --allow-older does not change that.
  if (options.releaseAt != 0 && CurrentListCreated(PackListPath(now), key, &released) &&
      chosen.created <= released) {
    if (options.createdGiven) {
      Complain("--created " + std::to_string(options.created) + " is not above " +
               std::to_string(released) + ", the created value of the current list: launchers "
               "would never take the next build's list");
      return 1;
    }
    chosen.created = released + 1;
  }
  // Equal values pass here and are left to WriteSignedList, which has the new body and can tell
  // the same list from another.
  if (!options.allowOlder && haveCurrent && chosen.created < current) {
    Complain("--created " + std::to_string(options.created) + " is lower than " +
             std::to_string(current) + ", the created value of the store's current list: "
             "launchers that ran with that list refuse an older one. To roll a build back, "
             "pack its content with a new --created; --allow-older packs it anyway");
    return 1;
  }
  // Created after the last refusal, so a refused pack puts no publishing.lock into the game
  // folder. It must outlive Pack, whose long steps refresh it.
  PublishingLockFile lock;
  if (!lock.Create(options.game, "vorand-publish: packing build " + options.build)) {
    Complain("cannot write publishing.lock into the game folder");
    return 1;
  }
  // Pack gets chosen, not options, because chosen holds the created value settled above, from
  // which ListGameFiles also counts the expiry.
  return Pack(chosen, key, lock);
}
