#include "update/check/file_check.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/text.h"
#include "base/thread_work.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/check/fresh_files.h"
#include "update/check/hash_cache.h"
#include "update/check/parallel_hashing.h"
#include "update/list/game_paths.h"
#include "update/run/progress_reporters.h"

namespace {

// Lists with fewer entries are looked at on one thread: threads would cost more.
constexpr size_t kEntriesPerLookThread = 512;
constexpr size_t kHashBlock = 1 << 20;

// Looks at the entries [begin, end) of the list, reading no file, and appends
// those that may go into the plan to candidates.
void LookAtEntries(const Manifest& manifest, size_t begin, size_t end, bool repair,
                   const std::u16string& launcherKey, std::atomic<int64_t>& checked,
                   std::atomic<int64_t>& files, std::vector<CheckedFile>& candidates) {
  // A path listed twice is checked and downloaded once, as its later entry
  // (the one the path index holds), so that its two contents do not take
  // turns from run to run; the earlier one still counts in the totals.
  const bool anyTwice =
      !manifest.index.empty() && manifest.index.size() < manifest.entries.size();
  FoldersSeen folders;
  for (size_t i = begin; i < end; ++i) {
    if (RunStopRequested()) return;
    const ManifestEntry& entry = manifest.entries[i];
    const std::u16string key = PathKey(entry.path);
    // The launcher's file is the self-update's.
    if (key == launcherKey || (anyTwice && manifest.index.Find(key) != &entry)) {
      checked.fetch_add(entry.size);
      files.fetch_add(1);
      continue;
    }
    if (entry.seed) {
      checked.fetch_add(entry.size);
      files.fetch_add(1);
      if (!plat::Exists(GameFilePath(entry.path))) candidates.push_back({&entry});
      continue;
    }
    LocalLook look = LookAtLocalFile(entry, repair, checked, &folders);
    if (look.copy == LocalCopy::ToHash) {
      candidates.push_back({&entry, CheckedFile::State::ToHash});
      continue;  // counted once hashed
    }
    files.fetch_add(1);
    if (look.copy == LocalCopy::Unusable) {
      checked.fetch_add(entry.size);
      candidates.push_back({&entry});
    } else if (!DigestMatches(entry, look.digest)) {
      candidates.push_back({&entry});
    }
  }
}

// The look at every entry, split into consecutive parts on up to `threads`
// threads (the cache is only read meanwhile); the candidates in list order.
std::vector<CheckedFile> LookAtAllEntries(const Manifest& manifest, bool repair, int threads,
                                          std::atomic<int64_t>& checked,
                                          std::atomic<int64_t>& files) {
  const std::u16string launcherKey = LauncherKey();
  const size_t count = manifest.entries.size();
  const size_t wanted = static_cast<size_t>(std::max(threads, 1));
  const size_t parts = std::max<size_t>(1, std::min(wanted, count / kEntriesPerLookThread));
  std::vector<std::vector<CheckedFile>> found(parts);
  // The first part takes in the others: room for all of them at once, since a
  // vector that grows by copies leaves the old copies' memory to the heap, and
  // a first check of a large list makes every file a candidate.
  found[0].reserve(count);
  RunOnThreads(static_cast<int>(parts), [&](int part) {
    const size_t k = static_cast<size_t>(part);
    // Room for the part's range, so that it never grows by copies either
    // (pages that no candidate fills are never touched).
    if (k > 0) found[k].reserve(count * (k + 1) / parts - count * k / parts);
    LookAtEntries(manifest, count * k / parts, count * (k + 1) / parts, repair, launcherKey,
                  checked, files, found[k]);
  });
  std::vector<CheckedFile> candidates = std::move(found[0]);
  for (size_t part = 1; part < parts; ++part) {
    candidates.insert(candidates.end(), found[part].begin(), found[part].end());
    std::vector<CheckedFile>().swap(found[part]);
  }
  return candidates;
}

}  // namespace

LocalLook LookAtLocalFile(const ManifestEntry& entry, bool repair,
                          std::atomic<int64_t>& checkedBytes, FoldersSeen* folders) {
  LocalLook look;
  const std::u16string local = GameFilePath(entry.path);
  // A file reached through a link on the way is no local copy either: what
  // the launcher vouches for lies in the game folder itself.
  FoldersSeen own;
  if (WayTo(local, folders ? *folders : own) != Way::Real) return look;
  plat::FileAttributes attributes;
  // A link is no local copy: the download puts the file itself in its place.
  // Nor is a FIFO, a device or a socket (never opened, so never waited on) or
  // a file with another name elsewhere, whose bytes others may write.
  if (!plat::QueryAttributes(local, &attributes) || attributes.directory || attributes.link ||
      attributes.special || attributes.links > 1) {
    return look;
  }
  if (static_cast<int64_t>(attributes.size) != entry.size) return look;

  if (!repair) {
    if (HashCache.FindCurrent(GameFileKey(local), attributes, &look.digest)) {
      checkedBytes.fetch_add(entry.size);
      look.copy = LocalCopy::Cached;
      return look;
    }
  }
  look.copy = LocalCopy::ToHash;
  return look;
}

std::string HashLocalFile(const ManifestEntry& entry, std::atomic<int64_t>& checkedBytes) {
  const std::u16string local = GameFilePath(entry.path);
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(local, plat::OpenMode::ReadSequential) || !file.Facts(&facts) ||
      !facts.plainFile || facts.links != 1) {
    return std::string();
  }
  const std::string stamp = FileStampText(facts);
  Sha256Hasher hasher;
  std::vector<uint8_t> block(kHashBlock);
  // A failed read ends the file early; the digest then covers what was read
  // and cannot match the listed one.
  for (;;) {
    const int64_t got = file.Read(block.data(), block.size());
    if (got <= 0) break;
    hasher.Feed(block.data(), static_cast<size_t>(got));
    checkedBytes.fetch_add(got, std::memory_order_relaxed);
  }
  file.Close();
  std::string digest = hasher.FinishHex();
  if (!digest.empty()) HashCache.Set(GameFileKey(local), stamp, digest);
  return digest;
}

std::string CheckLocalFile(const ManifestEntry& entry, bool repair,
                           std::atomic<int64_t>& checkedBytes) {
  LocalLook look = LookAtLocalFile(entry, repair, checkedBytes);
  if (look.copy == LocalCopy::ToHash) return HashLocalFile(entry, checkedBytes);
  return std::move(look.digest);
}

bool CheckAllFiles(const Manifest& manifest, bool repair, int hashThreads, bool adopting,
                   CheckOutcome* outcome) {
  int64_t total = 0;
  for (const ManifestEntry& entry : manifest.entries) total += entry.size;
  std::atomic<int64_t> checked{0};
  std::atomic<int64_t> files{0};
  const int64_t fileTotal = static_cast<int64_t>(manifest.entries.size());
  RunBeside(
      [&] {
        if (adopting) RemoveLinksOfListedPaths(manifest);
        std::vector<CheckedFile> candidates =
            LookAtAllEntries(manifest, repair || adopting, hashThreads, checked, files);
        if (!RunStopRequested()) {
          HashCheckedFiles(candidates, hashThreads, adopting, checked, &files);
        }
        for (const CheckedFile& file : candidates) {
          if (adopting && file.state == CheckedFile::State::Matches) {
            outcome->madeAnew.push_back(file.entry);
          }
          if (file.state != CheckedFile::State::InPlan) continue;
          outcome->plan.push_back(file.entry);
          outcome->planBytes += file.entry->size;
        }
        checked.store(total);
      },
      [&] { RunCheckReporter(checked, total, &files, fileTotal); });
  return !RunStopRequested();
}
