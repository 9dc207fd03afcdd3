#include "update/download_plan.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_work.h"
#include "net/http_session.h"
#include "update/delta_download.h"
#include "update/download.h"
#include "update/file_sources.h"
#include "update/game_paths.h"
#include "update/hash_cache.h"

namespace {

constexpr int64_t kBytesPerSecondPerConnection = 16 * 1024;

enum class FileOutcome : uint8_t { Pending, Done, Failed };

// The files still to fetch, handed to the connections in plan order.
class PlanQueue {
 public:
  explicit PlanQueue(const std::vector<const ManifestEntry*>& plan) : plan_(plan) {}

  // The next file to fetch; null once the plan is used up or a file failed. A
  // file listed twice (or in two letter cases) waits until the connection that
  // fetches it under the other name is done, so that two connections never
  // write the same ".launcher-part".
  const ManifestEntry* Take(size_t* index) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (stopped_ || next_ >= plan_.size()) return nullptr;
      std::u16string key = PathKey(plan_[next_]->path);
      if (std::find(busyKeys_.begin(), busyKeys_.end(), key) == busyKeys_.end()) {
        busyKeys_.push_back(std::move(key));
        *index = next_++;
        return plan_[*index];
      }
      sameFileDone_.wait(hold);  // another connection may take it meanwhile
    }
  }

  // The file taken as index has ended; a failure hands out no further file.
  void Finish(size_t index, bool done) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::u16string key = PathKey(plan_[index]->path);
    auto busy = std::find(busyKeys_.begin(), busyKeys_.end(), key);
    if (busy != busyKeys_.end()) busyKeys_.erase(busy);
    sameFileDone_.notify_all();
    if (!done) stopped_ = true;
  }

 private:
  const std::vector<const ManifestEntry*>& plan_;
  std::mutex lock_;
  std::condition_variable sameFileDone_;
  std::vector<std::u16string> busyKeys_;  // of the files being fetched, one per connection
  size_t next_ = 0;
  bool stopped_ = false;
};

// The outcome of every file of the plan, told in plan order whatever order
// the files end in: the log lines of a finished file and its record in the
// digest cache wait for every file before it. Also keeps the failure that
// comes first in the plan.
class InOrderLog {
 public:
  InOrderLog(const std::vector<const ManifestEntry*>& plan,
             std::function<void(const ManifestEntry&)> recordFinished)
      : plan_(plan), outcomes_(plan.size(), FileOutcome::Pending),
        recordFinished_(std::move(recordFinished)) {}

  void Finish(size_t index, bool done, const std::u16string& error, const DeltaReport& delta) {
    std::lock_guard<std::mutex> hold(lock_);
    outcomes_[index] = done ? FileOutcome::Done : FileOutcome::Failed;
    if (done && delta.built) deltas_[index] = {delta.reused, delta.fetched};
    if (!done && index < firstFailure_) {
      firstFailure_ = index;
      firstError_ = error;
    }
    while (written_ < outcomes_.size() && outcomes_[written_] != FileOutcome::Pending) {
      if (outcomes_[written_] == FileOutcome::Done) {
        const ManifestEntry& entry = *plan_[written_];
        LogWrite(u"updated %s", Utf8ToWide(entry.path));
        auto delta = deltas_.find(written_);
        if (delta != deltas_.end()) {
          LogWrite(u"delta %s: %s reused, %s fetched", Utf8ToWide(entry.path),
                   FormatSize(delta->second.reused), FormatSize(delta->second.fetched));
          deltas_.erase(delta);
        }
        recordFinished_(entry);
      }
      ++written_;
    }
  }

  // Called once every connection has ended.
  bool AllDone(std::u16string* error) {
    std::lock_guard<std::mutex> hold(lock_);
    if (firstFailure_ == kNone) return true;
    if (!firstError_.empty()) *error = firstError_;  // empty: QuitRequested stopped it
    return false;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  const std::vector<const ManifestEntry*>& plan_;
  std::mutex lock_;
  std::vector<FileOutcome> outcomes_;
  std::function<void(const ManifestEntry&)> recordFinished_;
  size_t written_ = 0;  // outcomes before this one are in the log
  size_t firstFailure_ = kNone;
  std::u16string firstError_;
  struct DeltaLine {
    int64_t reused, fetched;
  };
  std::map<size_t, DeltaLine> deltas_;  // of files whose lines wait for earlier ones
};

// A downloaded file goes into the digest cache with its listed digest; a
// seed file is never checked, so it is not recorded.
void RecordFinishedFile(const ManifestEntry& entry) {
  if (!entry.seed) RecordDownloadedFile(entry);
}

// What the connections share.
struct PlanWork {
  explicit PlanWork(const std::vector<const ManifestEntry*>& plan)
      : queue(plan), log(plan, RecordFinishedFile) {}
  PlanQueue queue;
  InOrderLog log;
};

// The file server first, then the mirrors; fileServer, when given, is the
// open session on the first.
std::vector<std::u16string> SourceAddresses(const PlanDownloadOptions& options) {
  std::vector<std::u16string> addresses{options.address};
  addresses.insert(addresses.end(), options.mirrors.begin(), options.mirrors.end());
  return addresses;
}

void FetchFiles(FileSources& sources, const PlanDownloadOptions& options, PlanWork& work,
                std::atomic<int64_t>& downloaded) {
  size_t index = 0;
  while (const ManifestEntry* entry = work.queue.Take(&index)) {
    std::u16string error;
    DeltaReport delta;
    delta.reusedBytes = options.reusedBytes;
    bool done = DownloadFromSources(sources, *entry, downloaded, &error, &delta, options.onDisk);
    // Told first, then released: a file listed twice is not fetched again
    // before this one's record is in the cache.
    work.log.Finish(index, done, error, delta);
    work.queue.Finish(index, done);
  }
}

// One extra connection: a session of its own, opened, used and closed on its
// own thread. A session that does not open leaves the files to the others.
void FetchOnOwnConnection(const PlanDownloadOptions& options, PlanWork& work,
                          std::atomic<int64_t>& downloaded) {
  FileSources sources(SourceAddresses(options), nullptr, options.rateLimit, options.proxy,
                      options.timeoutMs);
  if (sources.Session(0)) FetchFiles(sources, options, work, downloaded);
}

}  // namespace

int PlanConnectionCount(int connections, size_t planFiles, int64_t rateBytesPerSecond) {
  int64_t count = std::max(1, connections);
  count = std::min<int64_t>(count, static_cast<int64_t>(planFiles));
  if (rateBytesPerSecond > 0) {
    count = std::min(count, rateBytesPerSecond / kBytesPerSecondPerConnection);
  }
  return static_cast<int>(std::max<int64_t>(1, count));
}

bool DownloadPlanFiles(HttpSession& fileServer, const std::vector<const ManifestEntry*>& plan,
                       const PlanDownloadOptions& options, std::atomic<int64_t>& downloaded,
                       std::u16string* error) {
  PlanWork work(plan);
  const int64_t rate = options.rateLimit ? options.rateLimit->BytesPerSecond() : 0;
  const int connections = PlanConnectionCount(options.connections, plan.size(), rate);
  RateLimit* const ownLimit = fileServer.rateLimit;
  fileServer.rateLimit = options.rateLimit;

  // A connection whose thread the system refuses runs on this thread after the
  // given session is done: it then uses that session rather than opening one
  // for a plan that is used up by now.
  const std::thread::id caller = std::this_thread::get_id();
  RunOnThreads(connections, [&](int part) {
    if (part == 0 || std::this_thread::get_id() == caller) {
      FileSources sources(SourceAddresses(options), &fileServer, options.rateLimit, options.proxy,
                          options.timeoutMs);
      FetchFiles(sources, options, work, downloaded);
    } else {
      FetchOnOwnConnection(options, work, downloaded);
    }
  });

  fileServer.rateLimit = ownLimit;
  return work.log.AllDone(error);
}
