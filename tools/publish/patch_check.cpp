#include "tools/publish/patch_check.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/counted.h"
#include "base/text.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/key_file.h"
#include "tools/publish/parallel_work.h"
#include "update/delta/patch_decode.h"
#include "update/list/listed_patches.h"
#include "update/list/manifest.h"

namespace {

struct PatchToCheck {
  std::string content;
  int64_t size;
  ListedPatch patch;
};

std::string Sha256Of(std::string_view data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

// Empty when the patch is good, otherwise what is wrong with it.
std::string CheckPatch(const std::u16string& files, const PatchToCheck& check) {
  const std::string base = HexOf32(check.patch.from);
  std::string bytes;
  if (!ReadWholeFile(files + Utf8ToWide(PatchObjectName(check.content, base)), &bytes))
    return "missing";
  if (static_cast<int64_t>(bytes.size()) != check.patch.size)
    return Counted(bytes.size(), "byte", "bytes") + ", listed with " +
           std::to_string(check.patch.size);
  if (Sha256Of(bytes) != HexOf32(check.patch.sha256)) return "not the listed digest";
  std::string old;
  // Without its base in the store, a patch passes on its size and digest alone.
  if (!plat::Exists(files + Utf8ToWide(base))) return "";  // nothing to apply it to
  if (!ReadWholeFile(files + Utf8ToWide(base), &old)) return "its base is unreadable";
  Sha256Hasher result;
  std::u16string why;
  // The decoded pieces go straight into the hasher, so the result is not gathered here; its digest
  // must then equal the one the patch is named for.
  if (!DecodePatch(old, bytes, check.size, [&](const uint8_t* data, size_t size) {
        result.Feed(data, size);
        return true;
      }, &why))
    return WideToUtf8(why);
  if (result.FinishHex() != check.content) return "it gives another content than listed";
  return "";
}

bool IsLowerHex(std::u16string_view text) {
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace

void CheckListedPatches(const std::u16string& store, const Manifest& manifest,
                        const std::function<void(const std::string&)>& say) {
  // Keyed by content and base: two paths with the same content and the same base share one object,
  // so emplace keeps the first and it is checked once.
  std::map<std::pair<std::string, std::string>, PatchToCheck> checks;
  for (const ManifestEntry& entry : manifest.entries) {
    for (size_t i = 0; i < PatchCount(entry); ++i) {
      const ListedPatch patch = PatchAt(entry, i);
      checks.emplace(std::make_pair(DigestHex(entry), HexOf32(patch.from)),
                     PatchToCheck{DigestHex(entry), entry.size, patch});
    }
  }
  // RunInParallel hands out indexes, which a map cannot look up. The pointers stay good because
  // the map is not changed after this.
  std::vector<const PatchToCheck*> work;
  for (const auto& [key, check] : checks) work.push_back(&check);
  std::mutex lock;
  RunInParallel(
      work.size(),
      [&](size_t i) {
        const std::string why = CheckPatch(store + u"files\\", *work[i]);
        if (!why.empty()) {
          std::lock_guard<std::mutex> hold(lock);
          say("files/" + PatchObjectName(work[i]->content, HexOf32(work[i]->patch.from)) + ": " +
              why);
        }
        // True even after a problem: false would keep further pieces from starting, and the
        // remaining patches would go unreported.
        return true;
      },
      [] {});
}

bool IsPatchObjectName(const std::u16string& name) {
  const std::u16string_view text(name);
  // The length, 138, is tested first, so that the cuts at 64, 70 and 134 lie inside the text;
  // substr throws when it starts past the end.
  return text.size() == 64 + 6 + 64 + 4 && IsLowerHex(text.substr(0, 64)) &&
         text.substr(64, 6) == u".from-" && IsLowerHex(text.substr(70, 64)) &&
         text.substr(134) == u".zst";
}

void AddListedPatchNames(const Manifest& manifest, std::set<std::u16string>* names) {
  for (const ManifestEntry& entry : manifest.entries) {
    for (size_t i = 0; i < PatchCount(entry); ++i)
      names->insert(Utf8ToWide(PatchObjectName(DigestHex(entry), HexOf32(PatchAt(entry, i).from))));
  }
}
