/*
 * Rebuilds a file by decoding a zstd patch against the old copy held in memory. BuildFromPatch
 * finds the listed patch whose base digest is the old copy's, known from the digest cache or
 * hashed during the read, then fetches and checks the patch, decodes it through the part writer
 * and commits. WantsPatchBuild is a cheaper test that looks at file attributes but reads no
 * content. The part is begun only once the patch has its listed digest, so refusals before that
 * leave nothing to delete.
 */
#include "update/delta/patch_build.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/delta/patch_decode.h"
#include "update/delta/patch_format.h"
#include "update/list/game_paths.h"
#include "update/list/listed_patches.h"
#include "update/parts/part_writer.h"

namespace {

// The old copy's bytes in memory, with their digest when it was not known.
struct OldBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  std::string digest;
};

// Reads the whole old copy, hashing it unless hash is false; no other program
// may write it meanwhile.
bool ReadOldCopy(const std::u16string& path, int64_t size, bool hash, OldBytes* old,
                 std::u16string* why) {
  // An empty file still gets one byte of room, so a null pointer can only mean that memory ran
  // out. BuildFromPatch has already held size to kPatchMostSize.
  old->data.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!old->data) {
    *why = u"no memory for the old copy";
    return false;
  }
  plat::File file;
  if (!file.Open(path, plat::OpenMode::ReadShared)) {
    *why = u"the old copy does not open";
    return false;
  }
  Sha256Hasher hasher;
  while (old->size < static_cast<size_t>(size)) {
    const int64_t got = file.Read(old->data.get() + old->size,
                                  std::min<size_t>(size - old->size, 1 << 20));
    if (got <= 0) break;
    if (hash) hasher.Feed(old->data.get() + old->size, static_cast<size_t>(got));
    old->size += static_cast<size_t>(got);
  }
  // Reading one byte more must give 0; anything else means that the file is longer than its
  // attributes said, or that the read failed.
  uint8_t more = 0;
  if (old->size != static_cast<size_t>(size) || file.Read(&more, 1) != 0) {
    *why = u"the old copy changed or could not be read";
    return false;
  }
  if (hash) old->digest = hasher.FinishHex();
  return true;
}

// Whether a listed patch is from the content with this digest (*patch).
bool FindPatchFrom(const ManifestEntry& entry, const std::string& digest, ListedPatch* patch) {
  // On false *patch holds the last one looked at, or is untouched when none is listed, so it may
  // be used only after true.
  for (size_t i = 0; i < PatchCount(entry); ++i) {
    *patch = PatchAt(entry, i);
    if (HexOf32(patch->from) == digest) return true;
  }
  return false;
}

// The digest the cache holds for the old copy's current stamp, or empty.
std::string KnownDigest(const std::u16string& oldCopy, const plat::FileAttributes& attributes) {
  // An empty result is no error: it makes BuildFromPatch hash the file as it reads it. The cache
  // is asked only about paths that begin with GameFolder.
  std::string digest;
  if (oldCopy.size() <= GameFolder.size() ||
      oldCopy.compare(0, GameFolder.size(), GameFolder) != 0 ||
      !HashCache.FindCurrent(GameFileKey(oldCopy), attributes, &digest))
    return std::string();
  return digest;
}

// Why the patch is not taken: it costs more than the compressed object (or
// the content) or does not fit in memory beside the old copy; empty when it
// is taken.
std::u16string RefusalOf(const ManifestEntry& entry, int64_t oldSize, const ListedPatch& patch) {
  const int64_t whole = entry.compressed > 0 ? entry.compressed : entry.size;
  if (patch.size >= whole) return u"the patch is not smaller than the compressed file";
  // In a 32-bit process, 300 MiB old, 300 MiB new and a 50 MiB patch make 650 MiB, above the limit
  // of 640.
  if (oldSize + entry.size + patch.size > kPatchMostMemory)
    return u"the old copy and the file are too large to patch in memory";
  return std::u16string();
}

bool FetchPatch(HttpSession& fileServer, const ManifestEntry& entry, const ListedPatch& patch,
                std::string* bytes, std::u16string* why) {
  const std::string name = PatchObjectName(DigestHex(entry), HexOf32(patch.from));
  // Under the run's speed limit, like every download of a content.
  const int status = GetToMemory(fileServer, {.path = u"/files/" + Utf8ToWide(name)}, bytes,
                                 static_cast<size_t>(patch.size), fileServer.rateLimit);
  // The listed size is also the limit given to the request; an answer of 200 with fewer bytes is
  // refused here before any hashing.
  if (status != 200 || bytes->size() != static_cast<size_t>(patch.size)) {
    *why = FormatWide(u"no patch (status %d, %s)", status,
                      CountedWide(static_cast<int64_t>(bytes->size()), u"byte", u"bytes"));
    return false;
  }
  Sha256Hasher hasher;
  hasher.Feed(bytes->data(), bytes->size());
  if (hasher.FinishHex() != HexOf32(patch.sha256)) {
    *why = u"the patch has the wrong digest";
    return false;
  }
  return true;
}

}  // namespace

bool WantsPatchBuild(const ManifestEntry& entry, const std::u16string& oldCopy,
                     const std::u16string& part) {
  if (!entry.patches || entry.size <= 0) return false;
  plat::FileAttributes attributes;
  if (plat::QueryAttributes(part, &attributes)) return false;
  return plat::QueryAttributes(oldCopy, &attributes) && !attributes.directory &&
         !attributes.link && !attributes.special && attributes.links == 1;
}

PartOutcome BuildFromPatch(HttpSession& fileServer, const ManifestEntry& entry,
                           const std::u16string& oldCopy, PartWriter& writer) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(oldCopy, &attributes))
    return PartOutcome::TryNextSource(u"the old copy is gone");
  const int64_t oldSize = static_cast<int64_t>(attributes.size);
  // No patch is chosen yet, so only the two files are summed; RefusalOf adds the patch. On 64 bits
  // two files of 512 MiB pass here, but a patch of even one byte then exceeds the 1 GiB.
  if (oldSize > kPatchMostSize || entry.size > kPatchMostSize ||
      oldSize + entry.size > kPatchMostMemory)
    return PartOutcome::TryNextSource(u"the old copy and the file are too large to patch in memory");
  ListedPatch patch;
  const std::string known = KnownDigest(oldCopy, attributes);
  std::u16string why;
  // With a cached digest both refusals come before the old copy is read; without one they wait
  // until the read has given old.digest. Only one of the two pairs of checks runs.
  if (!known.empty() && !FindPatchFrom(entry, known, &patch))
    return PartOutcome::TryNextSource(u"the old copy is of none of the patches' builds");
  if (!known.empty() && !(why = RefusalOf(entry, oldSize, patch)).empty())
    return PartOutcome::TryNextSource(why);
  // A digest the cache vouches for is not computed again: the decoded
  // content's own digest is checked anyway.
  OldBytes old;
  if (!ReadOldCopy(oldCopy, oldSize, known.empty(), &old, &why))
    return PartOutcome::TryNextSource(why);
  if (known.empty() && !FindPatchFrom(entry, old.digest, &patch))
    return PartOutcome::TryNextSource(u"the old copy is of none of the patches' builds");
  if (known.empty() && !(why = RefusalOf(entry, oldSize, patch)).empty())
    return PartOutcome::TryNextSource(why);

  std::string bytes;
  const bool fetched = FetchPatch(fileServer, entry, patch, &bytes, &why);
  // Asked before fetched is looked at, so that a request broken off by a stop is not reported as a
  // reason to try the next source.
  if (RunStopRequested()) return PartOutcome::Stopped();
  if (!fetched) return PartOutcome::TryNextSource(why);
  if (!writer.BeginFresh())
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  const bool decoded = DecodePatch(
      std::string_view(reinterpret_cast<const char*>(old.data.get()), old.size), bytes,
      entry.size, [&](const uint8_t* data, size_t size) { return writer.Write(data, size); }, &why);
  // Decoding is over and nothing refers to the prefix any more, so up to 512 MiB is given back
  // before Commit.
  old.data.reset();
  PartOutcome outcome = decoded ? writer.Commit(u"the patched file has the wrong digest")
                                : PartOutcome::TryNextSource(why);
  // Covers both a failed decode and a Commit that ended in TryNextSource; other ends are returned
  // as Commit gave them, without abandoning the part here.
  if (outcome.end == PartEnd::TryNextSource) {
    writer.Abandon(PartFate::Delete);
    return outcome;
  }
  if (outcome.end == PartEnd::Placed)
    LogWrite(u"patch %s: built from the old copy with a patch of %s", Utf8ToWide(entry.path),
             CountedWide(patch.size, u"byte", u"bytes"));
  return outcome;
}
