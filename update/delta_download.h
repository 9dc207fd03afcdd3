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
#include <vector>

#include "update/manifest.h"
#include "update/range_cost.h"

class HttpSession;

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

struct ChunkIndex;
struct ChunkRecord;

// A stretch of the new content: copied from the old copy at oldOffset, or
// fetched (oldOffset -1).
struct DeltaPiece {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t oldOffset = -1;
};

// The new content (index) as pieces, given the chunks of the old copy in
// order. Digests are short, so a chunk is taken from the old copy only
// together with a neighbour that matches the old chunk's neighbour on the same
// side. Neighbouring fetched chunks are one piece (one range request), and so
// are neighbouring chunks copied from one stretch of the old copy.
std::vector<DeltaPiece> PlanDeltaPieces(const ChunkIndex& index,
                                        const std::vector<ChunkRecord>& oldChunks);

// The pieces with every copied stretch between two fetched ones that is
// cheaper to fetch than to skip (WorthMerging, up to rangesPerRequest ranges
// in a request) fetched along with its neighbours, as one piece.
std::vector<DeltaPiece> MergeDeltaPieces(const std::vector<DeltaPiece>& pieces,
                                         const LinkCost& link, int rangesPerRequest);

// The requests the fetched pieces take: one each, or with multiRange as many
// as go in requests of up to kMostRangesPerRequest ranges.
int64_t DeltaRequests(const std::vector<DeltaPiece>& pieces, bool multiRange);

enum class DeltaResult {
  Built,     // the temporary file holds exactly the listed size and digest
  Fallback,  // why says what went wrong; the whole file is to be downloaded
  Quit,      // QuitRequested was set; the temporary file stays for a later run
};

// Whether to try: the entry names a chunk index and the target is a file of
// at least kDeltaLeastOldSize and at most DeltaMostOldSize bytes, with one name.
bool WantsDeltaBuild(const ManifestEntry& entry, const std::u16string& target);

// Builds the entry's content into part from the old copy at target. Before a
// new part is begun, the build is given up (Fallback, why "a whole download
// is faster (...)") when the link the session has seen says that fetching
// the file whole (files/<sha256>.z when listed) takes less time. A part
// left by an interrupted build (or download) is hashed and the build goes on
// from its end. sharedBytes grows with every byte written, reused and fetched
// alike, report->reusedBytes with the reused ones; a fallback takes back what
// this call added. A fallback deletes the part when its bytes are known to be
// of no use (a server that ignores ranges, a wrong result) and keeps it
// otherwise, for the whole download to resume.
DeltaResult BuildFromDelta(HttpSession& fileServer, const ManifestEntry& entry,
                           const std::u16string& target, const std::u16string& part,
                           std::atomic<int64_t>& sharedBytes, DeltaReport* report,
                           std::u16string* why);
