/*
 * Settles the files marked ToHash on several threads without a lock: each thread writes only the
 * state of the file at its own index, and the shared counters are atomic.
 */
#include "update/check/parallel_hashing.h"

#include <algorithm>
#include <string>
#include <thread>

#include "base/thread_work.h"
#include "core/status_board.h"
#include "update/check/fresh_files.h"
#include "update/check/hash_cache.h"

namespace {

constexpr int kMaxHashThreads = 8;

void HashOne(CheckedFile& file, bool adopting, std::atomic<int64_t>& checkedBytes) {
  const ManifestEntry& entry = *file.entry;
  if (adopting) {
    file.state = MakeAnewWhileHashing(entry, checkedBytes) ? CheckedFile::State::Matches
                                                           : CheckedFile::State::InPlan;
    return;
  }
  std::string digest = HashLocalFile(entry, checkedBytes);
  // A file that gave no digest still counts in full, so that progress can reach the total.
  if (digest.empty()) checkedBytes.fetch_add(entry.size);
  file.state = DigestMatches(entry, digest) ? CheckedFile::State::Matches
                                            : CheckedFile::State::InPlan;
}

}  // namespace

int CheckHashThreads(int connections) {
  if (connections <= 1) return 1;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and turns
  // 16 into 8.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxHashThreads);
}

void HashCheckedFiles(std::vector<CheckedFile>& files, int threads, bool adopting,
                      std::atomic<int64_t>& checkedBytes, std::atomic<int64_t>* checkedFiles) {
  const size_t toHash = static_cast<size_t>(std::count_if(
      files.begin(), files.end(),
      [](const CheckedFile& file) { return file.state == CheckedFile::State::ToHash; }));
  // No more threads than files to hash: 8 threads for 3 files become 3. The max calls keep one
  // part when either number is zero.
  const int parts = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(toHash, 1)));
  ForEachIndexOnThreads(files.size(), parts, [&](size_t index, int) {
    // Files not reached before a stop stay ToHash.
    if (RunStopRequested()) return false;
    if (files[index].state != CheckedFile::State::ToHash) return true;
    HashOne(files[index], adopting, checkedBytes);
    if (checkedFiles) checkedFiles->fetch_add(1);
    return true;
  });
}
