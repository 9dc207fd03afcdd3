/*
 * Reads the patch options and, during a pack, gathers the lists of earlier builds whose contents
 * can serve as bases for AddPatches. A list counts only once it has been read, verified with the
 * signing key and parsed. The order of the bases matters: the pack's own list comes first, then
 * the other lists of the store, then those given with --patch-base, and a file's limited number of
 * patches is filled in that order.
 */
#include "tools/publish/patch_lists.h"

#include "base/text.h"
#include "net/manifest_signature.h"
#include "tools/publish/key_file.h"
#include "tools/publish/pack.h"
#include "tools/publish/patch_store.h"
#include "tools/publish/publish_lock.h"
#include "tools/publish/tool_paths.h"
#include "update/list/manifest.h"

namespace {

// Fifteen digits at most fit in 64 bits, so std::stoll cannot throw on a text that passes; a sign
// or a space is refused as well.
bool WholeNumber(const std::string& text) {
  return !text.empty() && text.size() <= 15 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The contents of the signed list at path; false when it does not read or
// verify.
bool ReadBaseList(const std::u16string& path, const SigningKey& key,
                  std::vector<BaseContent>* contents) {
  std::string envelope, body;
  Manifest manifest;
  // The steps depend on each other: the body exists only after the signature holds, and contents
  // is set only when all three succeed.
  if (!ReadWholeFile(path, &envelope) ||
      !VerifyManifestSignatureWithKey(envelope, key.publicKey, &body) ||
      !ReadManifest(body, &manifest))
    return false;
  *contents = BaseContentsOf(manifest);
  return true;
}

}  // namespace

std::string ReadPatchOptions(std::map<std::string, std::vector<std::string>>& values,
                             PackOptions* options) {
  // Indexing the map adds an empty vector for an option that was not given, so a missing option
  // reads as empty here and below.
  options->patches = values["--no-patches"].empty();
  const std::vector<std::string>& from = values["--patches-from"];
  const std::vector<std::string>& level = values["--patch-level"];
  if (!options->patches && (!from.empty() || !level.empty() || !values["--patch-base"].empty()))
    return "--no-patches excludes --patches-from, --patch-level and --patch-base";
  if (!from.empty()) {
    if (!WholeNumber(from.front())) return "--patches-from needs a whole number of bytes (0 or more)";
    options->patchesFrom = std::stoll(from.front());
  }
  if (!level.empty()) {
    if (!WholeNumber(level.front()) || std::stoll(level.front()) < 1 ||
        std::stoll(level.front()) > 22)
      return "--patch-level needs a zstd level from 1 to 22";
    options->patchLevel = static_cast<int>(std::stoll(level.front()));
  }
  for (const std::string& list : values["--patch-base"]) {
    // Both vectors grow together, so one index finds the path to read and the text to show in a
    // complaint.
    options->patchBases.push_back(ToolFilePath(list));
    options->patchBasesShown.push_back(list);
  }
  return std::string();
}

bool AddPackPatches(const PackOptions& options, const SigningKey& key,
                    const std::u16string& filesFolder, PublishedList* list,
                    PublishingLockFile& lock) {
  if (!options.patches) return true;
  std::vector<std::vector<BaseContent>> bases(1);
  // A store without a list yet, or with one of another key, has no base.
  if (!ReadBaseList(PackListPath(options), key, &bases[0])) bases[0].clear();
  // The players of a channel come from the main list too, and those of a next
  // build from the current one.
  std::vector<std::u16string> more;
  // The copy with releaseAt cleared makes PackListPath name the current build's list. With a
  // channel set as well, three bases stand ahead of those from --patch-base.
  if (options.releaseAt != 0) {
    PackOptions current = options;
    current.releaseAt = 0;
    more.push_back(PackListPath(current));
  }
  if (!options.channel.empty()) more.push_back(options.store + u"manifest.signed");
  for (const std::u16string& path : more) {
    bases.emplace_back();
    if (!ReadBaseList(path, key, &bases.back())) bases.back().clear();
  }
  for (size_t i = 0; i < options.patchBases.size(); ++i) {
    bases.emplace_back();
    if (!ReadBaseList(options.patchBases[i], key, &bases.back())) {
      Complain("--patch-base " + InQuotes(options.patchBasesShown[i]) +
               " is not a file list signed with this key");
      return false;
    }
  }
  // Encoding can take long, so the lock is refreshed from the tick while the patches are being
  // made.
  return AddPatches(filesFolder, {options.patchesFrom, options.patchLevel}, bases, list,
                    [&] { lock.RefreshIfDue(); });
}
