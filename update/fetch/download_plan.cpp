#include "update/fetch/download_plan.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_work.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/delta/delta_download.h"
#include "update/fetch/content_on_disk.h"
#include "update/fetch/download.h"
#include "update/fetch/file_sources.h"
#include "update/fetch/pack_download.h"
#include "update/fetch/source_speed.h"
#include "update/fetch/split_board.h"
#include "update/fetch/split_cost.h"
#include "update/fetch/split_download.h"
#include "update/list/game_paths.h"

namespace {

constexpr int64_t kBytesPerSecondPerConnection = 16 * 1024;

enum class FileOutcome : uint8_t { Pending, Done, Failed };

// One piece of work: a file of the plan on its own, or one pack request.
struct PlanItem {
  size_t index = 0;   // the file's number in the plan, or the first member's
  int request = -1;   // number in PlanWork::requests, or -1 for a file on its own
};

// The work still to do, handed to the connections in plan order.
class PlanQueue {
 public:
  PlanQueue(const std::vector<const ManifestEntry*>& plan, std::vector<PlanItem> items)
      : plan_(plan), items_(std::move(items)) {}

  size_t size() const { return items_.size(); }

  // The next piece of work; null once the work is used up or a file failed. A
  // file listed twice (or in two letter cases) waits until the connection that
  // fetches it under the other name is done, so that two connections never
  // write the same ".launcher-part" (such a file never comes from a pack).
  const PlanItem* Take() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (stopped_ || next_ >= items_.size()) return nullptr;
      const PlanItem& item = items_[next_];
      if (item.request >= 0) {
        ++next_;
        return &item;
      }
      std::u16string key = PathKey(plan_[item.index]->path);
      if (std::find(busyKeys_.begin(), busyKeys_.end(), key) == busyKeys_.end()) {
        busyKeys_.push_back(std::move(key));
        ++next_;
        // Told while the queue is held: a connection that finds it used up
        // waits for this file's ranges.
        if (splits && MaySplit(*plan_[item.index])) splits->BeginLarge();
        return &item;
      }
      sameFileDone_.wait(hold);  // another connection may take it meanwhile
    }
  }

  // The file of the plan numbered index has ended; a failure hands out no
  // further work.
  void Finish(size_t index, bool done) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::u16string key = PathKey(plan_[index]->path);
    auto busy = std::find(busyKeys_.begin(), busyKeys_.end(), key);
    if (busy != busyKeys_.end()) busyKeys_.erase(busy);
    sameFileDone_.notify_all();
    if (!done) stopped_ = true;
  }

  bool Stopped() {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
  }

  static bool MaySplit(const ManifestEntry& entry) { return entry.size >= kSplitLeastFileBytes; }

  SplitBoard* splits = nullptr;  // where the files that may be split are told

 private:
  const std::vector<const ManifestEntry*>& plan_;
  std::vector<PlanItem> items_;
  std::mutex lock_;
  std::condition_variable sameFileDone_;
  std::vector<std::u16string> busyKeys_;  // of the files being fetched, one per connection
  size_t next_ = 0;
  bool stopped_ = false;
};

// The outcome of every file of the plan, told in plan order whatever order
// the files end in: the log lines of a finished file and its record in the
// digest cache wait for every file before it. Also keeps the failure that
// comes first in the plan, and what the files built from their old copies
// came to.
class InOrderLog {
 public:
  InOrderLog(const std::vector<const ManifestEntry*>& plan,
             std::function<void(const ManifestEntry&)> recordFinished)
      : plan_(plan), outcomes_(plan.size(), FileOutcome::Pending),
        recordFinished_(std::move(recordFinished)) {}

  void Finish(size_t index, bool done, const std::u16string& error, const DeltaReport& delta) {
    std::lock_guard<std::mutex> hold(lock_);
    outcomes_[index] = done ? FileOutcome::Done : FileOutcome::Failed;
    if (done && delta.built) {
      deltas_[index] = {delta.reused, delta.fetched};
      deltaTotals_.built += plan_[index]->size;
      deltaTotals_.reused += delta.reused;
    }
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

  // The bytes of the files built from their old copies, and the reused ones
  // among them; called once every connection has ended.
  struct DeltaTotals {
    int64_t built = 0;
    int64_t reused = 0;
  };
  DeltaTotals Deltas() {
    std::lock_guard<std::mutex> hold(lock_);
    return deltaTotals_;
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
  DeltaTotals deltaTotals_;
};

// Once after the downloads, when files were copied from the game folder: what
// they brought, and what the other downloads brought from the file server. A
// file built from its old copy is told by its own "delta" line alone.
void LogCopiedBytes(int64_t downloaded, int64_t reused, const InOrderLog::DeltaTotals& deltas) {
  const int64_t copied = reused - deltas.reused;
  if (copied <= 0) return;
  LogWrite(u"%s taken from files already in the game folder, %s from the file server",
           FormatSize(copied), FormatSize(downloaded - copied - deltas.built));
}

// A downloaded file goes into the digest cache with its listed digest; a
// seed file is never checked, so it is not recorded.
void RecordFinishedFile(const ManifestEntry& entry) {
  if (!entry.seed) RecordDownloadedFile(entry);
}

// The plan entries that may come from a pack: those that name a known pack,
// are listed once in the plan, have no temporary file left (a part is
// resumed by the plain download) and no copy in the game folder to be taken.
std::vector<bool> PackEligible(const std::vector<const ManifestEntry*>& plan,
                               const std::vector<PackObject>* packs, const ContentOnDisk* onDisk) {
  std::vector<bool> eligible(plan.size(), false);
  if (!packs || packs->empty()) return eligible;
  std::unordered_map<std::u16string, int> keys;
  for (const ManifestEntry* entry : plan) ++keys[PathKey(entry->path)];
  for (size_t i = 0; i < plan.size(); ++i) {
    const ManifestEntry& entry = *plan[i];
    if (entry.pack == 0 || entry.pack > packs->size() || keys[PathKey(entry.path)] != 1) continue;
    if (onDisk && onDisk->HasFileSource(entry)) continue;
    plat::FileAttributes attributes;
    eligible[i] = !plat::QueryAttributes(PartPath(GameFilePath(entry.path)), &attributes);
  }
  return eligible;
}

// Every file of the plan once: on its own, or in the pack request that holds
// it at the place of its first member.
std::vector<PlanItem> PlanItems(size_t planSize, const std::vector<PackRequest>& requests) {
  std::vector<int> requestOf(planSize, -1);
  for (size_t r = 0; r < requests.size(); ++r) {
    for (size_t member : requests[r].members) requestOf[member] = static_cast<int>(r);
  }
  std::vector<PlanItem> items;
  for (size_t i = 0; i < planSize; ++i) {
    if (requestOf[i] < 0) {
      items.push_back({i, -1});
    } else if (requests[static_cast<size_t>(requestOf[i])].members.front() == i) {
      items.push_back({i, requestOf[i]});
    }
  }
  return items;
}

// What the pack requests brought, for the run's last line about them.
struct PackTotals {
  std::atomic<int64_t> requests{0}, files{0}, fetched{0}, unpacked{0};
};

// What the connections share.
struct PlanWork {
  PlanWork(const std::vector<const ManifestEntry*>& plan, const PlanDownloadOptions& options)
      : plan(plan),
        requests(PlanPackRequests(plan, PackEligible(plan, options.packs, options.onDisk),
                                  options.packs ? *options.packs : std::vector<PackObject>(),
                                  options.link)),
        queue(plan, PlanItems(plan.size(), requests)),
        log(plan, RecordFinishedFile),
        speed(ShownAddresses(options.address, options.mirrors)) {}
  const std::vector<const ManifestEntry*>& plan;
  std::vector<PackRequest> requests;
  PlanQueue queue;
  InOrderLog log;
  PackTotals packTotals;
  SourceSpeed speed;  // the file servers' rates, measured by every connection
};

// The file server first, then the mirrors; fileServer, when given, is the
// open session on the first.
std::vector<std::u16string> SourceAddresses(const PlanDownloadOptions& options) {
  std::vector<std::u16string> addresses{options.address};
  addresses.insert(addresses.end(), options.mirrors.begin(), options.mirrors.end());
  return addresses;
}

// fromDisk false: no copy from the game folder is tried, so that a member of a
// pack request, whose connection holds the rest of that request, never waits
// for an earlier file of the plan with the same content.
void FetchOneFile(FileSources& sources, const PlanDownloadOptions& options, PlanWork& work,
                  size_t index, std::atomic<int64_t>& downloaded, bool fromDisk = true) {
  std::u16string error;
  DeltaReport delta;
  delta.reusedBytes = options.reusedBytes;
  const ManifestEntry& entry = *work.plan[index];
  ContentOnDisk* onDisk = fromDisk ? options.onDisk : nullptr;
  bool done = DownloadFromSources(sources, entry, downloaded, &error, &delta, onDisk);
  if (!fromDisk && options.onDisk) options.onDisk->Ended(entry, done);
  // Told first, then released: a file listed twice is not fetched again
  // before this one's record is in the cache.
  work.log.Finish(index, done, error, delta);
  work.queue.Finish(index, done);
}

// One pack request from the first file server, its members put in place in
// plan order; whatever does not come from it is downloaded file by file.
void FetchPackRequest(FileSources& sources, const PlanDownloadOptions& options, PlanWork& work,
                      const PackRequest& request, std::atomic<int64_t>& downloaded) {
  const PackObject& pack = (*options.packs)[request.pack];
  const std::u16string name = PackShownName(pack);
  std::string bytes;
  int64_t base = 0;
  bool ignoredRange = false;
  std::u16string why;
  HttpSession* session = sources.Session(0);
  bool fetched = false;
  if (!session) {
    why = u"the file server does not answer";
  } else {
    fetched = FetchPackBytes(*session, pack, request, &bytes, &base, &ignoredRange, &why);
  }
  if (RunStopRequested()) return;
  if (!fetched) {
    LogWrite(u"pack %s: %s; downloading its %s one by one", name, why,
             CountedWide(static_cast<int64_t>(request.members.size()), u"file", u"files"));
  }
  int placed = 0;
  int64_t unpacked = 0;
  for (size_t index : request.members) {
    const ManifestEntry& entry = *work.plan[index];
    if (work.queue.Stopped() || RunStopRequested()) {
      // A twin of this content on another connection waits for it no longer.
      if (options.onDisk) options.onDisk->Ended(entry, false);
      continue;
    }
    if (fetched) {
      const int64_t at = static_cast<int64_t>(entry.packOffset) - base;
      PartOutcome result =
          PartOutcome::TryNextSource(u"the answer does not hold its member");
      if (at >= 0 && at + entry.packLength <= static_cast<int64_t>(bytes.size())) {
        result = PlaceMember(entry, reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                             entry.packLength, downloaded);
      }
      if (result.end != PartEnd::TryNextSource) {
        const bool done = result.end == PartEnd::Placed;
        if (done) {
          ++placed;
          unpacked += entry.size;
        }
        if (options.onDisk) options.onDisk->Ended(entry, done);
        work.log.Finish(index, done, done ? std::u16string() : result.Why(), DeltaReport());
        work.queue.Finish(index, done);
        continue;
      }
      LogWrite(u"pack %s: %s: %s; downloading the file", name, Utf8ToWide(entry.path),
               result.Why());
    }
    FetchOneFile(sources, options, work, index, downloaded, false);
  }
  if (fetched) {
    const std::u16string what =
        request.whole ? std::u16string(u"the whole pack")
        : ignoredRange
            ? std::u16string(u"the whole pack: the server ignored the range")
            : FormatWide(u"bytes %lld-%lld", static_cast<long long>(request.range.offset),
                         static_cast<long long>(request.range.end() - 1));
    LogWrite(u"pack %s: %s, %s fetched (%s), %s unpacked", name,
             CountedWide(placed, u"file", u"files"), FormatSize(static_cast<int64_t>(bytes.size())),
             what, FormatSize(unpacked));
    work.packTotals.requests += 1;
    work.packTotals.files += placed;
    work.packTotals.fetched += static_cast<int64_t>(bytes.size());
    work.packTotals.unpacked += unpacked;
  }
}

void FetchFiles(FileSources& sources, const PlanDownloadOptions& options, PlanWork& work,
                std::atomic<int64_t>& downloaded) {
  SplitScope scope(work.queue.splits, sources.Session(0));
  while (const PlanItem* item = work.queue.Take()) {
    if (item->request < 0) {
      FetchOneFile(sources, options, work, item->index, downloaded);
      if (work.queue.splits && PlanQueue::MaySplit(*work.plan[item->index]))
        work.queue.splits->EndLarge();
    } else {
      FetchPackRequest(sources, options, work, work.requests[static_cast<size_t>(item->request)],
                       downloaded);
    }
  }
  // No file left to start: the ranges of the large files being fetched.
  if (work.queue.splits) work.queue.splits->HelpUntilDone(sources.Session(0));
}

// One extra connection: a session of its own, opened, used and closed on its
// own thread. A session that does not open leaves the files to the others.
void FetchOnOwnConnection(const PlanDownloadOptions& options, PlanWork& work,
                          std::atomic<int64_t>& downloaded) {
  FileSources sources(SourceAddresses(options), nullptr, options.rateLimit, options.proxy,
                      options.timeoutMs, &work.speed);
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
  PlanWork work(plan, options);
  const int64_t rate = options.rateLimit ? options.rateLimit->BytesPerSecond() : 0;
  // A file that may be split is work for every connection.
  const bool large = std::any_of(plan.begin(), plan.end(), [](const ManifestEntry* entry) {
    return PlanQueue::MaySplit(*entry);
  });
  const size_t pieces = work.queue.size() + (large ? std::max(0, options.connections - 1) : 0);
  const int connections = PlanConnectionCount(options.connections, pieces, rate);
  SplitBoard splits(connections, SplitLink(fileServer));
  if (connections > 1) work.queue.splits = &splits;
  RateLimit* const ownLimit = fileServer.rateLimit;
  fileServer.rateLimit = options.rateLimit;

  // A connection whose thread the system refuses runs on this thread after the
  // given session is done: it then uses that session rather than opening one
  // for a plan that is used up by now.
  const std::thread::id caller = std::this_thread::get_id();
  RunOnThreads(connections, [&](int part) {
    if (part == 0 || std::this_thread::get_id() == caller) {
      FileSources sources(SourceAddresses(options), &fileServer, options.rateLimit, options.proxy,
                          options.timeoutMs, &work.speed);
      FetchFiles(sources, options, work, downloaded);
    } else {
      FetchOnOwnConnection(options, work, downloaded);
    }
  });

  fileServer.rateLimit = ownLimit;
  work.speed.LogShares();
  if (work.packTotals.requests > 0) {
    LogWrite(u"packs: %s in %s, %s fetched, %s unpacked",
             CountedWide(work.packTotals.files.load(), u"file", u"files"),
             CountedWide(work.packTotals.requests.load(), u"request", u"requests"),
             FormatSize(work.packTotals.fetched.load()), FormatSize(work.packTotals.unpacked.load()));
  }
  if (options.reusedBytes) {
    LogCopiedBytes(downloaded.load(), options.reusedBytes->load(), work.log.Deltas());
  }
  return work.log.AllDone(error);
}
