// Building a listed file from the old copy at its path: the file's chunk index
// (files/<sha256>.chunks) says which chunks the new content is made of; those
// that the old copy has are copied from it, the others are fetched by range.
// Runs of missing chunks whose gaps cost less than what skipping them adds
// (update/range_cost.h) are fetched as one range, and up to
// kMostRangesPerRequest ranges go in one request (multipart/byteranges) while
// the server answers them so; one that answers with one range or 200 is asked
// one range at a time. When the link says a whole download would be quicker,
// the build is not started. The result goes into the ".launcher-part" file in
// order and is hashed as it is written, so it is verified exactly like a whole
// download before anything replaces the target.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "update/delta/delta_plan.h"
#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class HttpSession;
class PartWriter;

// Old copies smaller than this are downloaded whole.
constexpr int64_t kDeltaLeastOldSize = 1 << 20;

// The largest old copy that is read for a listed size: twice that size (room
// for a file that shrank to half) and 1 MiB more. A larger file (a sparse one
// of hundreds of GiB, say) is treated as no old copy, so that cutting it never
// reads or keeps more than a real old copy would need.
constexpr int64_t DeltaMostOldSize(int64_t listedSize) {
  return listedSize > (INT64_MAX - kDeltaLeastOldSize) / 2 ? INT64_MAX
                                                           : 2 * listedSize + kDeltaLeastOldSize;
}

// What a delta build did, for the update run's log and the download reporter.
struct DeltaReport {
  std::atomic<int64_t>* reusedBytes = nullptr;  // run-wide bytes taken from old copies
  bool built = false;    // the file was built from its old copy
  int64_t reused = 0;    // bytes copied from the old copy
  int64_t fetched = 0;   // bytes received: the index and the ranges
};

// Whether to try: the entry names a chunk index and the target is a file of
// at least kDeltaLeastOldSize and at most DeltaMostOldSize bytes, with one name.
bool WantsDeltaBuild(const ManifestEntry& entry, const std::u16string& target);

// Builds the entry's content from the old copy at oldCopy into the writer's
// part and puts it in place: the chunk index is fetched and checked, the old
// copy cut, the build planned (update/delta_plan.h) and carried out by the
// compressed chunks' executor where the list names them and no part is left,
// falling back to the raw ranges' (update/delta_executor.h). Before a new part
// is begun, the build is given up (TryNextSource, why "a whole download is
// faster (...)") when the link the session has seen says that fetching the
// file whole (files/<sha256>.z when listed) takes less time. A part left by
// an interrupted build (or download) is hashed and the build goes on from its
// end. Every byte written, reused and fetched alike, counts in the writer's
// ledger, the reused ones in report->reusedBytes too; TryNextSource takes
// back what the build counted, deleting the part when its bytes are known to
// be of no use and keeping it otherwise, for the whole download to resume.
PartOutcome BuildFromDelta(HttpSession& fileServer, const ManifestEntry& entry,
                           const std::u16string& oldCopy, PartWriter& writer,
                           DeltaReport* report);
