/*
 * Sorts the ToHash files of the check into Matches and InPlan, with several threads sharing one
 * list. HashCheckedFiles sizes the thread group, and each thread runs the same loop, drawing
 * indexes from one atomic counter until it passes the end or QuitRequested is set. A thread writes
 * just the entry whose index it drew, so entries need no lock, but the list must not change its
 * size meanwhile.
 */
#include "update/parallel_hashing.h"

#include <algorithm>
#include <string>
#include <thread>

#include "base/thread_work.h"
#include "core/status_board.h"
#include "update/hash_cache.h"

namespace {

constexpr int kMaxHashThreads = 8;

struct HashingWork {
  HashingWork(std::vector<CheckedFile>& files, std::atomic<int64_t>& checkedBytes)
      : files(files), checkedBytes(checkedBytes) {}
  std::vector<CheckedFile>& files;
  std::atomic<int64_t>& checkedBytes;
  std::atomic<size_t> next{0};
};

void HashWhatIsLeft(HashingWork& work) {
  for (;;) {
    // Asked before an index is drawn: files not reached after a quit keep the state ToHash.
    if (QuitRequested.load()) return;
    const size_t index = work.next.fetch_add(1);
    if (index >= work.files.size()) return;
    CheckedFile& file = work.files[index];
    if (file.state != CheckedFile::State::ToHash) continue;
    const ManifestEntry& entry = *file.entry;
    std::string digest = HashLocalFile(entry, file.lastWriteTime, work.checkedBytes);
    // Without this the total would stay short and RunCheckReporter, which waits for it, would go
    // on.
    if (digest.empty()) work.checkedBytes.fetch_add(entry.size);
    file.state = DigestMatches(entry, digest) ? CheckedFile::State::Matches
                                              : CheckedFile::State::InPlan;
  }
}

}  // namespace

int CheckHashThreads(int connections) {
  if (connections <= 1) return 1;
  // hardware_concurrency may answer 0 when the count is unknown; the clamp makes that 1, and 16
  // cores become 8.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxHashThreads);
}

void HashCheckedFiles(std::vector<CheckedFile>& files, int threads,
                      std::atomic<int64_t>& checkedBytes) {
  HashingWork work(files, checkedBytes);
  const size_t toHash = static_cast<size_t>(std::count_if(
      files.begin(), files.end(),
      [](const CheckedFile& file) { return file.state == CheckedFile::State::ToHash; }));
  // Never more threads than files to hash: 8 threads for 3 files give 3, and none to hash still
  // gives 1.
  const int count = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(toHash, 1)));
  RunOnThreads(count, [&](int) { HashWhatIsLeft(work); });
}
