#include "update/file_check.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "core/status_board.h"
#include "platform/fs.h"
#include "update/hash_cache.h"
#include "update/parallel_hashing.h"
#include "update/progress_reporters.h"

namespace {

// Lists with fewer entries are looked at on one thread: threads would cost more.
constexpr size_t kEntriesPerLookThread = 512;

// Looks at the entries [begin, end) of the list, reading no file, and appends
// those that may go into the plan to candidates.
void LookAtEntries(const Manifest& manifest, size_t begin, size_t end, bool repair,
                   const std::u16string& launcherKey, std::atomic<int64_t>& checked,
                   std::vector<CheckedFile>& candidates) {
  // A path listed twice is checked and downloaded once, as its later entry
  // (the one the path index holds), so that its two contents do not take
  // turns from run to run; the earlier one still counts in the totals.
  const bool anyTwice =
      !manifest.index.empty() && manifest.index.size() < manifest.entries.size();
  for (size_t i = begin; i < end; ++i) {
    if (QuitRequested.load()) return;
    const ManifestEntry& entry = manifest.entries[i];
    const std::u16string key = PathKey(entry.path);
    // The launcher's file is the self-update's.
    if (key == launcherKey || (anyTwice && manifest.index.Find(key) != &entry)) {
      checked.fetch_add(entry.size);
      continue;
    }
    if (entry.seed) {
      checked.fetch_add(entry.size);
      if (!plat::Exists(GameFilePath(entry.path))) candidates.push_back({&entry});
      continue;
    }
    LocalLook look = LookAtLocalFile(entry, repair, checked);
    if (look.copy == LocalCopy::ToHash) {
      candidates.push_back({&entry, look.lastWriteTime, CheckedFile::State::ToHash});
    } else if (look.copy == LocalCopy::Unusable) {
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
                                          std::atomic<int64_t>& checked) {
  const std::u16string launcherKey = LauncherKey();
  const size_t count = manifest.entries.size();
  const size_t wanted = static_cast<size_t>(std::max(threads, 1));
  const size_t parts = std::max<size_t>(1, std::min(wanted, count / kEntriesPerLookThread));
  std::vector<std::vector<CheckedFile>> found(parts);
  // The first part takes in the others: room for all of them at once, since a
  // vector that grows by copies leaves the old copies' memory to the heap, and
  // a first check of a large list makes every file a candidate.
  found[0].reserve(count);
  std::vector<std::thread> helpers;
  size_t started = 1;
  for (; started < parts; ++started) {
    try {
      helpers.emplace_back(LookAtEntries, std::cref(manifest), count * started / parts,
                           count * (started + 1) / parts, repair, std::cref(launcherKey),
                           std::ref(checked), std::ref(found[started]));
    } catch (const std::system_error&) {
      break;  // an exhausted system: this thread looks at the rest too
    }
  }
  LookAtEntries(manifest, 0, count / parts, repair, launcherKey, checked, found[0]);
  for (size_t part = started; part < parts; ++part) {
    LookAtEntries(manifest, count * part / parts, count * (part + 1) / parts, repair, launcherKey,
                  checked, found[part]);
  }
  for (std::thread& helper : helpers) helper.join();
  std::vector<CheckedFile> candidates = std::move(found[0]);
  for (size_t part = 1; part < parts; ++part) {
    candidates.insert(candidates.end(), found[part].begin(), found[part].end());
  }
  return candidates;
}

}  // namespace

bool CheckAllFiles(const Manifest& manifest, bool repair, int hashThreads, CheckOutcome* outcome) {
  int64_t total = 0;
  for (const ManifestEntry& entry : manifest.entries) total += entry.size;
  std::atomic<int64_t> checked{0};
  std::thread reporter(RunCheckReporter, std::cref(checked), total);

  std::vector<CheckedFile> candidates = LookAtAllEntries(manifest, repair, hashThreads, checked);
  if (!QuitRequested.load()) HashCheckedFiles(candidates, hashThreads, checked);
  for (const CheckedFile& file : candidates) {
    if (file.state != CheckedFile::State::InPlan) continue;
    outcome->plan.push_back(file.entry);
    outcome->planBytes += file.entry->size;
  }
  checked.store(total);
  reporter.join();
  return !QuitRequested.load();
}
