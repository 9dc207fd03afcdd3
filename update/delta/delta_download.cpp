#include "update/delta/delta_download.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "net/http_session.h"
#include "net/multipart_ranges.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/delta/delta_executor.h"
#include "update/delta/index_by_need.h"
#include "update/delta/listed_object.h"
#include "update/delta/old_copy.h"
#include "update/delta/stored_by_need.h"
#include "update/list/chunk_index.h"
#include "update/list/chunk_top.h"
#include "update/list/game_paths.h"
#include "update/list/zchunk_index.h"
#include "update/parts/part_writer.h"

std::u16string WholeIsFasterText(int64_t fetchBytes, int64_t requests) {
  return FormatWide(u"a whole download is faster (%s to fetch in %s)", FormatSize(fetchBytes),
                    CountedWide(requests, u"request", u"requests"));
}

namespace {

int64_t WholeBytes(const ManifestEntry& entry) {
  return entry.compressed > 0 ? entry.compressed : entry.size;
}

// The entry's chunk index, its digest checked against the list's; false with
// *why.
bool FetchChunkIndex(DeltaBuild& b, ChunkIndex* index, std::u16string* why) {
  std::string bytes;
  const int fault =
      FetchListedObject(b, u".chunks", ChunkIndexLimit(b.entry.size), ChunksHex(b.entry), &bytes);
  if (fault != 0) {
    *why = fault == kWrongDigest ? std::u16string(u"the chunk index has the wrong digest")
                                 : FormatWide(u"no chunk index (status %d)", fault);
    return false;
  }
  if (!ParseChunkIndex(bytes, b.entry.size, index)) {
    *why = u"the chunk index is not in a form this launcher reads";
    return false;
  }
  return true;
}

// The compressed chunks' index, when its digest holds; false with *problem.
bool FetchZIndex(DeltaBuild& b, const ChunkIndex& index, ZChunkIndex* zindex,
                 std::u16string* problem) {
  std::string bytes;
  const int fault = FetchListedObject(b, u".zindex", ZChunkIndexLimit(index.chunks.size()),
                                      ZChunksHex(b.entry), &bytes);
  if (fault != 0) {
    *problem = fault == kWrongDigest ? std::u16string(u"the index has the wrong digest")
                                     : FormatWide(u"no index (status %d)", fault);
    return false;
  }
  if (!ParseZChunkIndex(bytes, index, zindex)) {
    *problem = u"the index does not fit the chunk index";
    return false;
  }
  return true;
}

// A fresh build from the compressed chunks: true with *outcome when the build
// ends there (placed, failed, stopped, or a whole download is faster); false
// (logged) when the raw ranges are to be tried.
bool TryStoredChunks(DeltaBuild& b, const ChunkIndex& index, const ChunkTop* top,
                     const std::vector<DeltaPiece>& planned, const LinkCost& link,
                     bool multiRange, PartOutcome* outcome) {
  ZChunkIndex zindex;
  std::u16string problem;
  const int most = multiRange ? static_cast<int>(b.session.Ranges().mostRanges) : 1;
  if ((top && FetchStoredLengthsByNeed(b, *top, index, planned, link, most, &zindex)) ||
      FetchZIndex(b, index, &zindex, &problem)) {
    const ChunkStarts starts = StartsOf(index, zindex);
    const StoredChunks chunks{index, zindex, starts, PlanStoredPieces(planned, starts, link, most),
                              b.contentPath + u".zchunks", ScratchPath(b.writer.Part())};
    int64_t fetchBytes = 0, runs = 0;
    for (const DeltaPiece& piece : chunks.pieces) {
      if (piece.oldOffset >= 0) continue;
      fetchBytes += StoredBytes(piece, starts).length;
      ++runs;
    }
    const int64_t requests = (runs + most - 1) / most;
    if (WholeIsFaster(fetchBytes, requests, 1, WholeBytes(b.entry), link)) {
      *outcome = PartOutcome::TryNextSource(WholeIsFasterText(fetchBytes, requests));
      return true;
    }
    *outcome = BuildFromStoredChunks(b, chunks, multiRange);
    if (outcome->end != PartEnd::TryNextSource || b.session.Ranges().refusesRanges ||
        b.wholeIsFaster)
      return true;
    problem = outcome->Why();
  }
  LogWrite(u"delta %s: compressed chunks: %s; fetching raw ranges", Utf8ToWide(b.entry.path),
           problem);
  return false;
}

// What the report keeps of a build that ended.
PartOutcome Reported(PartOutcome outcome, DeltaBuild& b) {
  if (outcome.end == PartEnd::Placed) {
    b.report.built = true;
    b.report.reused = b.writer.Ledger().Reused();
  }
  return outcome;
}

}  // namespace

// Beside the part, named like it: "<file>.zchunks.launcher-part".
std::u16string ScratchPath(const std::u16string& part) {
  const std::u16string suffix = kPartSuffix;
  const bool partNamed = part.size() > suffix.size() &&
                         part.compare(part.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (partNamed ? part.substr(0, part.size() - suffix.size()) : part) + u".zchunks" + suffix;
}


LinkCost LinkSeenBy(const HttpSession& session) {
  const HttpSession::LinkSeen& seen = session.Seen();
  return MeasuredLink(seen.leastAnswerSeconds, seen.bodyBytes, seen.bodySeconds);
}

bool WantsDeltaBuild(const ManifestEntry& entry, const std::u16string& target) {
  if (!entry.chunks || entry.size <= 0) return false;
  // An old copy that is a link is not read: its bytes are not the game's.
  plat::FileAttributes attributes;
  return plat::QueryAttributes(target, &attributes) && !attributes.directory &&
         !attributes.link && !attributes.special && attributes.links == 1 &&
         attributes.size >= static_cast<uint64_t>(kDeltaLeastOldSize) &&
         attributes.size <= static_cast<uint64_t>(DeltaMostOldSize(entry.size));
}

PartOutcome BuildFromDelta(HttpSession& fileServer, const ManifestEntry& entry,
                           const std::u16string& oldCopy, PartWriter& writer,
                           DeltaReport* report) {
  // A server that does not answer ranges is sent none.
  if (fileServer.Ranges().refusesRanges)
    return PartOutcome::TryNextSource(u"the server does not answer range requests");
  OldCopy old;
  DeltaBuild build{fileServer, entry, u"/files/" + Utf8ToWide(DigestHex(entry)),
                   oldCopy, old, writer, *report};
  ChunkIndex index;
  ChunkTop top;  // when the index came by need
  IndexByNeed byNeed = IndexByNeed::FetchWhole;
  std::u16string why;
  std::vector<DeltaPiece> planned;
  {
    std::vector<ChunkRecord> oldChunks;
    ChunkParams cutWith;
    if (WantsIndexByNeed(entry, IndexLink(fileServer)))
      byNeed = FetchIndexByNeed(build, &index, &oldChunks, &cutWith, &top);
    if (byNeed == IndexByNeed::OldUnreadable)
      return PartOutcome::TryNextSource(NamedError(ErrorCode::CantReadOldFile));
    if (byNeed == IndexByNeed::FetchWhole) {
      if (!FetchChunkIndex(build, &index, &why)) return PartOutcome::TryNextSource(why);
      // The old copy is cut unless the top level's parameters cut it already.
      if (oldChunks.empty() || !SameChunkParams(cutWith, index.params)) {
        oldChunks.clear();
        int64_t oldSize = 0;
        // The old copy's size is looked at again here: it may have grown since.
        if (!ChunkFile(oldCopy, index.params, &oldChunks, &oldSize, DeltaMostOldSize(entry.size)))
          return PartOutcome::TryNextSource(NamedError(ErrorCode::CantReadOldFile));
      }
    }
    planned = PlanDeltaPieces(index, oldChunks);
  }
  if (std::none_of(planned.begin(), planned.end(),
                   [](const DeltaPiece& p) { return p.oldOffset >= 0; }))
    return PartOutcome::TryNextSource(u"the old file has none of its chunks");

  // A server known not to answer several ranges at once is asked one at a time.
  const LinkCost link = LinkSeenBy(fileServer);
  plat::FileAttributes partAttributes;
  const bool fresh = !plat::QueryAttributes(writer.Part(), &partAttributes);
  // A fresh build takes the missing chunks compressed where the store has
  // them; anything wrong on that way leaves the raw ranges.
  PartOutcome outcome;
  if (fresh && entry.zoffsets &&
      TryCompressedObjectRanges(build, index, planned, link, !fileServer.MultiRangeRefused(),
                                &outcome))
    return Reported(std::move(outcome), build);
  if (fresh && entry.zchunks &&
      TryStoredChunks(build, index, byNeed == IndexByNeed::Built ? &top : nullptr, planned, link,
                      !fileServer.MultiRangeRefused(), &outcome))
    return Reported(std::move(outcome), build);

  const bool multiRange = !fileServer.MultiRangeRefused();
  const size_t most = fileServer.Ranges().mostRanges;
  std::vector<DeltaPiece> pieces = MergeDeltaPieces(planned, link, static_cast<int>(most));
  if (fresh) {
    int64_t fetchBytes = 0;
    for (const DeltaPiece& p : pieces) fetchBytes += p.oldOffset < 0 ? p.length : 0;
    const int64_t requests = DeltaRequestsOf(pieces, most);
    if (WholeIsFaster(fetchBytes, requests, 1, WholeBytes(entry), link))
      return PartOutcome::TryNextSource(WholeIsFasterText(fetchBytes, requests));
  }
  return Reported(BuildFromRanges(build, planned, std::move(pieces), multiRange), build);
}
