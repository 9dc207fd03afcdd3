/*
 * Works out which planned downloads can be filled from bytes already on the disk. Find groups the
 * plan by digest and size, lets the listed, swept and preloaded files each offer sources for the
 * contents still lacking one, then flattens the result into reuse_ and awaited_, sorted by plan
 * index. During the downloads SourceFor reads these tables, Refuse and Ended update them under
 * lock_, and OldCopyFor picks from the swept files noted along the way. Find has to finish before
 * the other calls start, and the plan vector must outlive them, since only its address is kept.
 */
#include "update/fetch/content_on_disk.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "base/game_links.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/delta/delta_download.h"
#include "update/list/game_paths.h"
#include "update/run/preload.h"
#include "update/run/sweep.h"

namespace {

// Files the sweep is to move that are kept as possible old copies: enough for
// any real update, and a bound for a folder full of stray files.
constexpr size_t kMostOldCopies = 4096;

std::u16string LastName(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
  return LowerCaseWide(std::u16string(path));
}

// The lowered ending from the last dot of a last name ("" without one).
std::u16string_view Ending(std::u16string_view name) {
  // A leading dot does not count, so ".cfg" has no ending, while "a.b.pak" gives ".pak". The
  // result points into the caller's string, which must outlive it.
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos || dot == 0 ? std::u16string_view() : name.substr(dot);
}

// Empty files are made without a source, and a digest in another form than
// lowercase hex never matches a computed one.
bool Reusable(const ManifestEntry& entry) { return entry.size > 0 && !entry.sha256.oddText; }

// Orders by digest first and size second; only the sign matters. The sort in Groups and the search
// in Of both use it, so a change here has to keep the two in agreement.
int CompareContent(const uint8_t* digest, int64_t size, const ManifestEntry& entry) {
  if (int order = std::memcmp(digest, entry.sha256.bytes, sizeof entry.sha256.bytes)) return order;
  return size < entry.size ? -1 : size > entry.size ? 1 : 0;
}

// The digest of a file of the launcher's own with one name and the given
// size, read through one open handle; empty for anything else.
std::string HashOwnFile(const std::u16string& path, uint64_t size) {
  plat::File file;
  plat::OpenFileFacts facts;
  // The facts come from the open handle, so the file that is judged is the very one whose bytes
  // are read.
  if (!file.Open(path, plat::OpenMode::ReadSequential) || !file.Facts(&facts) ||
      !IsOwnPlainFile(facts) || facts.size != size) {
    return std::string();
  }
  Sha256Hasher hasher;
  constexpr size_t kBlock = 1u << 20;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlock]);
  uint64_t read = 0;
  for (;;) {
    int64_t got = file.Read(buffer.get(), kBlock);
    if (got < 0) return std::string();
    if (got == 0) break;
    hasher.Feed(buffer.get(), static_cast<size_t>(got));
    read += static_cast<uint64_t>(got);
    if (RunStopRequested()) return std::string();
  }
  // A file that grew or shrank after its facts were taken gives a different byte count, and its
  // digest is dropped.
  return read == size ? hasher.FinishHex() : std::string();
}

}  // namespace

// Binary search by address, not by content: the entry must be the very object the plan points to,
// as a copy of it gives kNone. The plan's pointers must ascend, which list order ensures.
uint32_t ContentOnDisk::PlanIndex(const ManifestEntry& entry) const {
  if (!plan_) return kNone;
  auto it = std::lower_bound(plan_->begin(), plan_->end(), &entry,
                             [](const ManifestEntry* a, const ManifestEntry* b) {
                               // std::less orders unrelated pointers too, where a plain < promises
                               // nothing.
                               return std::less<const ManifestEntry*>()(a, b);
                             });
  if (it == plan_->end() || *it != &entry) return kNone;
  return static_cast<uint32_t>(it - plan_->begin());
}

// The planned entries by content: order holds plan indexes, each content's
// entries together in plan order, and each group names its range of order.
struct ContentOnDisk::Groups {
  struct Group {  // a content: order[begin, end)
    uint32_t begin, end;
    // Index in sources_, or kNone while nothing has been found.
    uint32_t source;
  };
  const std::vector<const ManifestEntry*>& plan;
  std::vector<uint32_t> order;
  std::vector<Group> groups;
  size_t unsourced = 0;  // groups without a source yet

  // Sorts the reusable entries so that equal contents lie side by side, then cuts the run into
  // groups. If entries 0 and 2 share a content that sorts before entry 1's, order is 0, 2, 1 and
  // the groups are [0, 2) and [2, 3).
  explicit Groups(const std::vector<const ManifestEntry*>& planned) : plan(planned) {
    for (size_t i = 0; i < plan.size(); ++i) {
      if (Reusable(*plan[i])) order.push_back(static_cast<uint32_t>(i));
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      int c = CompareContent(plan[a]->sha256.bytes, plan[a]->size, *plan[b]);
      // Equal contents fall back to the plan index, so order[begin] is the group's earliest entry.
      // AssignSources relies on this: the others wait for that one.
      return c != 0 ? c < 0 : a < b;
    });
    for (size_t i = 0; i < order.size();) {
      const ManifestEntry& first = *plan[order[i]];
      size_t j = i + 1;
      while (j < order.size() &&
             CompareContent(first.sha256.bytes, first.size, *plan[order[j]]) == 0)
        ++j;
      groups.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j), kNone});
      i = j;
    }
    unsourced = groups.size();
  }

  // The group of the content, or the number of groups when none has it.
  size_t Of(const uint8_t* digest, int64_t size) const {
    // The 0 is only a placeholder for the searched value; the lambda compares the captured digest
    // and size instead. It works because groups were pushed in content order.
    auto it = std::lower_bound(groups.begin(), groups.end(), 0, [&](const Group& g, int) {
      return CompareContent(digest, size, *plan[order[g.begin]]) > 0;
    });
    if (it == groups.end() || CompareContent(digest, size, *plan[order[it->begin]]) != 0)
      return groups.size();
    return static_cast<size_t>(it - groups.begin());
  }
  // Also false for the "not found" number Of returns, so callers can pass that result straight in.
  bool Unsourced(size_t group) const {
    return group < groups.size() && groups[group].source == kNone;
  }
};

// Call only for a group that is Unsourced: a second call would lower unsourced twice, and the
// loops use that count to stop early.
void ContentOnDisk::TakeSource(Groups& groups, size_t group, std::u16string path) {
  groups.groups[group].source = static_cast<uint32_t>(sources_.size());
  sources_.push_back({std::move(path), false});
  --groups.unsourced;
}

void ContentOnDisk::Find(const Manifest& manifest, const std::vector<const ManifestEntry*>& plan) {
  // Set before the steps below, because SourceFromListedFiles asks PlanIndex which entries are
  // planned.
  plan_ = &plan;
  reuse_.clear();
  awaited_.clear();
  sources_.clear();
  unlisted_.clear();
  Groups groups(plan);
  // The order sets the preference: a step only fills contents the steps before it left without a
  // source.
  SourceFromListedFiles(manifest, groups);
  SourceFromSweptFiles(manifest, groups);
  SourceFromPreloadFolder(groups);
  AssignSources(groups);
}

// Contents fetched ahead of this build's release (update/run/preload.h).
void ContentOnDisk::SourceFromPreloadFolder(Groups& groups) {
  for (size_t group = 0; group < groups.groups.size() && groups.unsourced > 0; ++group) {
    if (!groups.Unsourced(group)) continue;
    // Any member would do, since digest and size are the same throughout the group.
    const ManifestEntry& entry = *groups.plan[groups.order[groups.groups[group].begin]];
    const std::u16string path = PreloadedContentPath(entry);
    plat::FileAttributes attributes;
    // Only presence and size are tested here; the digest is verified when the bytes are copied.
    if (plat::QueryAttributes(path, &attributes) && !attributes.directory &&
        static_cast<int64_t>(attributes.size) == entry.size)
      TakeSource(groups, group, path);
  }
}

// Listed files the check found correct. The launcher's own is the
// self-update's, a seed may have been edited, and of a path listed twice only
// the later entry was checked.
void ContentOnDisk::SourceFromListedFiles(const Manifest& manifest, Groups& groups) {
  const std::u16string launcherKey = LauncherKey();
  // Fewer keys than entries means some path is listed twice, for example three entries under two
  // keys. Otherwise the index lookup per entry is skipped.
  const bool anyTwice = !manifest.index.empty() && manifest.index.size() < manifest.entries.size();
  for (const ManifestEntry& entry : manifest.entries) {
    if (groups.unsourced == 0) break;
    if (entry.seed || !Reusable(entry) || PlanIndex(entry) != kNone) continue;
    const size_t group = groups.Of(entry.sha256.bytes, entry.size);
    if (!groups.Unsourced(group)) continue;
    const std::u16string key = PathKey(entry.path);
    if (key == launcherKey || (anyTwice && manifest.index.Find(key) != &entry)) continue;
    TakeSource(groups, group, GameFilePath(entry.path));
  }
}

// Files the sweep is about to move, read only when their size is wanted; the
// large ones are also old copies for a delta.
void ContentOnDisk::SourceFromSweptFiles(const Manifest& manifest, Groups& groups) {
  const std::vector<const ManifestEntry*>& plan = groups.plan;
  const bool anyChunked = std::any_of(plan.begin(), plan.end(),
                                      [](const ManifestEntry* e) { return e->chunks != nullptr; });
  // Listing the sweep's files pays off only when a content lacks a source or an entry could use an
  // old copy.
  if (groups.unsourced == 0 && !anyChunked) return;
  std::vector<int64_t> sizes;
  for (const Groups::Group& group : groups.groups) {
    if (group.source == kNone) sizes.push_back(plan[groups.order[group.begin]]->size);
  }
  std::sort(sizes.begin(), sizes.end());
  for (const std::u16string& relative : FilesToSweep(manifest.clean, manifest.index)) {
    if (RunStopRequested()) break;
    const std::u16string path = GameFolder + relative;
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(path, &attributes) || attributes.link || attributes.directory ||
        attributes.special || attributes.links != 1) {
      continue;
    }
    // Noted before the size filter below, because an older version seldom has exactly a wanted
    // size.
    if (anyChunked && attributes.size >= static_cast<uint64_t>(kDeltaLeastOldSize) &&
        unlisted_.size() < kMostOldCopies) {
      unlisted_.push_back({path, LastName(relative), attributes.size});
    }
    // sizes is not trimmed as contents find sources, so a stale size may cost a needless digest;
    // the Unsourced test below still turns the file away.
    if (groups.unsourced == 0 ||
        !std::binary_search(sizes.begin(), sizes.end(), static_cast<int64_t>(attributes.size))) {
      continue;
    }
    std::string digest;
    if (!HashCache.FindCurrent(RelativeKey(relative), attributes, &digest))
      digest = HashOwnFile(path, attributes.size);
    ListedDigest bytes;
    if (!DigestFromHex(digest, &bytes)) continue;
    const size_t group = groups.Of(bytes.bytes, static_cast<int64_t>(attributes.size));
    if (groups.Unsourced(group)) TakeSource(groups, group, path);
  }
}

// Each planned entry takes its content's source; without one, every entry
// after the first waits for that first one's download.
void ContentOnDisk::AssignSources(const Groups& groups) {
  // For a group of plan entries 2, 5 and 9 without a source, 5 and 9 get a reuse that waits for 2,
  // and 2 becomes awaited. With source 3, all three point to source 3 and nobody waits. A lone
  // entry without a source gets no record, so SourceFor answers empty and it is fetched.
  const std::vector<uint32_t>& order = groups.order;
  for (const Groups::Group& group : groups.groups) {
    for (uint32_t k = group.begin; k < group.end; ++k) {
      if (group.source != kNone) {
        reuse_.push_back({order[k], group.source, kNone});
      } else if (k > group.begin) {
        reuse_.push_back({order[k], kNone, order[group.begin]});
      }
    }
    if (group.source == kNone && group.end - group.begin > 1)
      awaited_.push_back({order[group.begin], End::Pending});
  }
  // The records were added in content order; the lookups by plan index need them sorted again.
  std::sort(reuse_.begin(), reuse_.end(),
            [](const Reuse& a, const Reuse& b) { return a.plan < b.plan; });
  std::sort(awaited_.begin(), awaited_.end(),
            [](const Awaited& a, const Awaited& b) { return a.plan < b.plan; });
}

std::u16string ContentOnDisk::SourceFor(const ManifestEntry& entry) {
  const uint32_t index = PlanIndex(entry);
  if (index == kNone) return std::u16string();
  // Searched without the lock, as reuse_ does not change after Find; only the refused flags and
  // the end states do.
  auto reuse = std::lower_bound(reuse_.begin(), reuse_.end(), index,
                                [](const Reuse& r, uint32_t plan) { return r.plan < plan; });
  if (reuse == reuse_.end() || reuse->plan != index) return std::u16string();
  std::unique_lock<std::mutex> hold(lock_);
  if (reuse->source != kNone) {
    const Source& source = sources_[reuse->source];
    return source.refused ? std::u16string() : source.path;
  }
  auto awaited = std::lower_bound(awaited_.begin(), awaited_.end(), reuse->earlier,
                                  [](const Awaited& a, uint32_t plan) { return a.plan < plan; });
  if (awaited == awaited_.end() || awaited->plan != reuse->earlier) return std::u16string();
  // A stop request does not signal ended_, so the wait wakes every 100 ms to look for one. The
  // awaited entry has a smaller plan index than the waiting one, so waits cannot form a circle.
  while (awaited->end == End::Pending && !RunStopRequested())
    ended_.wait_for(hold, std::chrono::milliseconds(100));
  // Covers a failed download as well as a stop that left the state Pending.
  if (awaited->end != End::Placed) return std::u16string();
  return GameFilePath((*plan_)[reuse->earlier]->path);
}

// Leaves the refused flag aside and so needs no lock. An entry that merely waits for an earlier
// one gives false and stays eligible for a pack.
bool ContentOnDisk::HasFileSource(const ManifestEntry& entry) const {
  const uint32_t index = PlanIndex(entry);
  if (index == kNone) return false;
  auto reuse = std::lower_bound(reuse_.begin(), reuse_.end(), index,
                                [](const Reuse& r, uint32_t plan) { return r.plan < plan; });
  return reuse != reuse_.end() && reuse->plan == index && reuse->source != kNone;
}

void ContentOnDisk::Refuse(const std::u16string& source) {
  std::lock_guard<std::mutex> hold(lock_);
  for (Source& known : sources_) {
    if (known.path == source) known.refused = true;
  }
}

// Has to be called for an awaited entry however its download ends, failure included; otherwise its
// waiters sleep until the run is stopped.
void ContentOnDisk::Ended(const ManifestEntry& entry, bool placed) {
  const uint32_t index = PlanIndex(entry);
  if (index == kNone) return;
  std::lock_guard<std::mutex> hold(lock_);
  auto awaited = std::lower_bound(awaited_.begin(), awaited_.end(), index,
                                  [](const Awaited& a, uint32_t plan) { return a.plan < plan; });
  if (awaited == awaited_.end() || awaited->plan != index) return;
  awaited->end = placed ? End::Placed : End::Failed;
  // Several entries may wait for this one, and waiters for other contents share ended_, so waking
  // a single thread could miss the right one.
  ended_.notify_all();
}

std::u16string ContentOnDisk::OldCopyFor(const ManifestEntry& entry) const {
  if (!entry.chunks || entry.size <= 0) return std::u16string();
  const std::u16string name = LastName(Utf8ToWide(entry.path));
  const std::u16string_view ending = Ending(name);
  // At least half the new size, but not below the delta's own minimum. The check for a positive
  // size above keeps these unsigned conversions from wrapping.
  const uint64_t least = std::max<uint64_t>(kDeltaLeastOldSize, entry.size / 2);
  const uint64_t most = static_cast<uint64_t>(DeltaMostOldSize(entry.size));
  const Unlisted* best = nullptr;
  bool bestSameName = false;
  auto distance = [&](uint64_t size) {
    // Subtracts the smaller from the larger, as an unsigned difference would wrap: for a listed
    // size of 100, both 90 and 110 are 10 away.
    return size > static_cast<uint64_t>(entry.size) ? size - entry.size : entry.size - size;
  };
  for (const Unlisted& file : unlisted_) {
    if (file.size < least || file.size > most) continue;
    const bool sameName = file.name == name;
    // A name without an ending can only be matched by the same name.
    if (!sameName && (ending.empty() || Ending(file.name) != ending)) continue;
    if (best && (bestSameName && !sameName)) continue;
    // Distance decides only between candidates of the same rank, and a tie keeps the earlier one.
    // For "a.pak" of size 100, an "a.pak" of 80 replaces a "b.pak" of 98, because this test is
    // passed over when the ranks differ.
    if (best && bestSameName == sameName && distance(file.size) >= distance(best->size)) continue;
    best = &file;
    bestSameName = sameName;
  }
  return best ? best->path : std::u16string();
}
