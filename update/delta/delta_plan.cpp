/*
 * Turns two chunk lists into an ordered plan for rebuilding a file, by arithmetic on lengths,
 * offsets and digests alone. New chunks are first looked up among the old ones and joined into
 * copied or fetched pieces that cover the content from start to end. Those pieces are then merged
 * for the link's cost, either over content bytes for raw ranges or over stored bytes for
 * compressed chunks. The result is grouped into steps from a given cursor. Each stage relies on
 * its pieces being sorted by offset, without gaps or overlaps.
 */
#include "update/delta/delta_plan.h"

#include <algorithm>
#include <utility>

#include "net/multipart_ranges.h"
#include "update/list/chunk_index.h"
#include "update/list/zchunk_index.h"

namespace {

// Candidates looked at per chunk: plenty for real files, and a bound for
// files made of one chunk repeated.
constexpr int kMostCandidates = 16;

using Piece = DeltaPiece;

// Equal chunks give equal keys, but different ones may share a key, since the unsigned arithmetic
// wraps around. A key therefore only picks candidates, and SameChunk decides.
uint64_t ChunkKey(const ChunkRecord& c, uint8_t digestBytes) {
  uint64_t key = c.length;
  for (uint8_t i = 0; i < digestBytes; ++i) key = key * 1099511628211ull + c.digest[i];
  return key;
}

// Where in the old copy each new chunk is, or -1. A false match of a short
// digest would need two at once.
std::vector<int64_t> FindOldChunks(const ChunkIndex& index, const std::vector<ChunkRecord>& old) {
  const uint8_t width = index.params.digestBytes;
  const std::vector<ChunkRecord>& fresh = index.chunks;
  std::vector<int64_t> oldOffsets(old.size());
  int64_t offset = 0;
  for (size_t j = 0; j < old.size(); ++j) {
    oldOffsets[j] = offset;
    offset += old[j].length;
  }
  std::vector<std::pair<uint64_t, uint32_t>> byKey(old.size());
  for (size_t j = 0; j < old.size(); ++j)
    byKey[j] = {ChunkKey(old[j], width), static_cast<uint32_t>(j)};
  // Pairs sort by key and then by old index, so the candidates of one key are tried from the start
  // of the old copy onward.
  std::sort(byKey.begin(), byKey.end());

  auto same = [&](size_t i, size_t j) { return SameChunk(fresh[i], old[j], width); };
  // The bounds tests come before each neighbour is read, so a first or last chunk is judged by its
  // one neighbour. A file of a single chunk has none and is never matched.
  auto confirmed = [&](size_t i, size_t j) {
    if (!same(i, j)) return false;
    return (i > 0 && j > 0 && same(i - 1, j - 1)) ||
           (i + 1 < fresh.size() && j + 1 < old.size() && same(i + 1, j + 1));
  };
  std::vector<int64_t> found(fresh.size(), -1);
  size_t previous = SIZE_MAX;  // old chunk of the last found one
  for (size_t i = 0; i < fresh.size(); ++i) {
    // The old chunk after the last one found first, so that unchanged stretches
    // stay one copy.
    if (previous != SIZE_MAX && previous + 1 < old.size() && confirmed(i, previous + 1)) {
      previous = previous + 1;
      found[i] = oldOffsets[previous];
      continue;
    }
    uint64_t key = ChunkKey(fresh[i], width);
    // Index 0 is the lowest second member, so this lands on the first old chunk with the key, if
    // there is one.
    auto it = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(key, uint32_t{0}));
    // Cleared before the search so that after a miss the next chunk is looked up by key rather
    // than continued from an outdated place.
    previous = SIZE_MAX;
    // A chunk whose only confirmed match lies beyond the sixteenth candidate stays at -1 and is
    // fetched, which costs bytes but not correctness.
    for (int n = 0; it != byKey.end() && it->first == key && n < kMostCandidates; ++it, ++n) {
      if (confirmed(i, it->second)) {
        previous = it->second;
        found[i] = oldOffsets[previous];
        break;
      }
    }
  }
  return found;
}

std::vector<Piece> JoinPieces(const ChunkIndex& index, const std::vector<int64_t>& found) {
  std::vector<Piece> pieces;
  int64_t offset = 0;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    int64_t length = index.chunks[i].length;
    if (!pieces.empty()) {
      Piece& last = pieces.back();
      bool bothFetched = last.oldOffset < 0 && found[i] < 0;
      // A missing chunk's -1 can't equal this sum, which is at least 0. Chunks of 10, 20 and 30
      // bytes found at 100, 110 and -1 become a copy of 30 bytes from 100 and a fetched piece of
      // 30 at offset 30.
      bool contiguous = last.oldOffset >= 0 && found[i] == last.oldOffset + last.length;
      if (bothFetched || contiguous) {
        last.length += length;
        offset += length;
        continue;
      }
    }
    pieces.push_back(Piece{offset, length, found[i]});
    offset += length;
  }
  return pieces;
}

// The offset must be a chunk boundary: one inside a chunk gives the next chunk. The end of the
// content gives the number of chunks, thanks to the extra last entry.
size_t ChunkStartingAt(const std::vector<int64_t>& starts, int64_t offset) {
  return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), offset) -
                             starts.begin());
}

// The missing runs as stretches of the .zchunks object: stored bytes
// [stored.offset, stored.end()) hold the chunks firstChunk to endChunk - 1.
struct StoredRun {
  ByteRange stored;
  size_t firstChunk = 0;
  size_t endChunk = 0;
};

// The fetched pieces (which begin and end on chunks) as stored runs, merged
// by the link's cost and cut so that none holds more than kMostStoredBatch
// bytes (a chunk at least).
std::vector<StoredRun> PlanStoredRuns(const std::vector<DeltaPiece>& pieces,
                                      const ChunkStarts& starts, const LinkCost& link,
                                      int rangesPerRequest) {
  std::vector<ByteRange> wanted;
  for (const DeltaPiece& piece : pieces) {
    if (piece.oldOffset < 0) wanted.push_back(StoredBytes(piece, starts));
  }
  std::vector<StoredRun> runs;
  for (const ByteRange& range : MergeRanges(wanted, link, rangesPerRequest)) {
    const size_t end = ChunkStartingAt(starts.stored, range.end());
    size_t first = ChunkStartingAt(starts.stored, range.offset);
    while (first < end) {
      // One chunk is taken before the limit is looked at, so an oversized chunk still gets a run
      // and the loop moves on. Chunks of 10, 5 and 4 MiB give runs of 15 and 4 MiB, as 19 would
      // exceed 16.
      size_t last = first + 1;
      while (last < end && starts.stored[last + 1] - starts.stored[first] <= kMostStoredBatch) {
        ++last;
      }
      runs.push_back(
          {{starts.stored[first], starts.stored[last] - starts.stored[first]}, first, last});
      first = last;
    }
  }
  return runs;
}

// The first piece that ends after offset.
size_t PieceAt(const std::vector<Piece>& pieces, int64_t offset) {
  // A piece that ends exactly at offset is passed over, and an offset at the end of the content
  // gives pieces.size().
  return static_cast<size_t>(
      std::upper_bound(pieces.begin(), pieces.end(), offset,
                       [](int64_t at, const Piece& p) { return at < p.offset + p.length; }) -
      pieces.begin());
}

}  // namespace

std::vector<DeltaPiece> PlanDeltaPieces(const ChunkIndex& index,
                                        const std::vector<ChunkRecord>& oldChunks) {
  return JoinPieces(index, FindOldChunks(index, oldChunks));
}

std::vector<DeltaPiece> MergeDeltaPieces(const std::vector<DeltaPiece>& pieces,
                                         const LinkCost& link, int rangesPerRequest) {
  std::vector<ByteRange> wanted;
  for (const DeltaPiece& piece : pieces) {
    if (piece.oldOffset < 0) wanted.push_back({piece.offset, piece.length});
  }
  const std::vector<ByteRange> merged = MergeRanges(wanted, link, rangesPerRequest);
  std::vector<DeltaPiece> out;
  size_t range = 0;
  for (const DeltaPiece& piece : pieces) {
    while (range < merged.size() && merged[range].end() <= piece.offset) ++range;
    // The loop above has dropped the ranges that end at or before this piece, so a range that
    // starts no later than the piece covers it.
    const bool fetched = range < merged.size() && merged[range].offset <= piece.offset;
    if (!fetched) {
      out.push_back(piece);
      continue;
    }
    // Merged ranges begin and end with fetched pieces, so a piece lies
    // wholly inside one or outside all.
    if (!out.empty() && out.back().oldOffset < 0 &&
        out.back().offset + out.back().length == piece.offset) {
      out.back().length += piece.length;
    } else {
      out.push_back(DeltaPiece{piece.offset, piece.length, -1});
    }
  }
  return out;
}

int64_t DeltaRequests(const std::vector<DeltaPiece>& pieces, bool multiRange) {
  return DeltaRequestsOf(pieces, multiRange ? kMostRangesPerRequest : 1);
}

int64_t DeltaRequestsOf(const std::vector<DeltaPiece>& pieces, size_t rangesPerRequest) {
  int64_t fetched = 0;
  for (const DeltaPiece& piece : pieces) fetched += piece.oldOffset < 0 ? 1 : 0;
  const int64_t most = static_cast<int64_t>(rangesPerRequest < 1 ? 1 : rangesPerRequest);
  // Rounds up: 33 fetched pieces at 16 a request take (33 + 15) / 16 = 3 requests, and no fetched
  // pieces take none.
  return (fetched + most - 1) / most;
}

ChunkStarts StartsOf(const ChunkIndex& index, const ZChunkIndex& zindex) {
  ChunkStarts starts;
  starts.content.reserve(index.chunks.size() + 1);
  starts.stored.reserve(index.chunks.size() + 1);
  int64_t content = 0, stored = 0;
  // zindex must have an entry for each chunk of index, as both are read with the same i.
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    starts.content.push_back(content);
    starts.stored.push_back(stored);
    content += index.chunks[i].length;
    stored += zindex.chunks[i].length;
  }
  starts.content.push_back(content);
  starts.stored.push_back(stored);
  return starts;
}

ChunkSpan ChunksOf(const DeltaPiece& piece, const ChunkStarts& starts) {
  return {ChunkStartingAt(starts.content, piece.offset),
          ChunkStartingAt(starts.content, piece.offset + piece.length)};
}

ByteRange StoredBytes(const DeltaPiece& piece, const ChunkStarts& starts) {
  const ChunkSpan chunks = ChunksOf(piece, starts);
  return {starts.stored[chunks.first], starts.stored[chunks.end] - starts.stored[chunks.first]};
}

std::vector<DeltaPiece> PlanStoredPieces(const std::vector<DeltaPiece>& pieces,
                                         const ChunkStarts& starts, const LinkCost& link,
                                         int rangesPerRequest) {
  std::vector<DeltaPiece> out;
  size_t piece = 0;
  for (const StoredRun& run : PlanStoredRuns(pieces, starts, link, rangesPerRequest)) {
    const int64_t runStart = starts.content[run.firstChunk];
    const int64_t runEnd = starts.content[run.endChunk];
    // The old copy's pieces before the run, then the run; the pieces it covers
    // (gaps fetched along with it included) are not copied.
    for (; piece < pieces.size() && pieces[piece].offset < runStart; ++piece) {
      if (pieces[piece].oldOffset >= 0) out.push_back(pieces[piece]);
    }
    // Runs cut from one merged range stay separate pieces although they touch, because joining
    // them would undo the limit on stored bytes.
    out.push_back(DeltaPiece{runStart, runEnd - runStart, -1});
    while (piece < pieces.size() && pieces[piece].offset < runEnd) ++piece;
  }
  for (; piece < pieces.size(); ++piece) {
    if (pieces[piece].oldOffset >= 0) out.push_back(pieces[piece]);
  }
  return out;
}

std::vector<DeltaStep> PlanDeltaSteps(const std::vector<DeltaPiece>& pieces, int64_t cursor,
                                      size_t rangesPerRequest, const ChunkStarts* stored) {
  // Without stored every length is 0 and the batch limit plays no part. With it, the cursor must
  // lie on a chunk boundary, since a piece cut inside a chunk would be measured from the next one.
  auto storedLength = [&](const DeltaPiece& p) {
    return stored ? StoredBytes(p, *stored).length : 0;
  };
  std::vector<DeltaStep> steps;
  size_t index = PieceAt(pieces, cursor);
  while (index < pieces.size()) {
    DeltaPiece first = pieces[index];
    // Only the first step can have a skip above 0, as later pieces start past the cursor. With the
    // cursor at 150, a copy of 200 bytes at 100 from old offset 5000 becomes 150 bytes at 150 from
    // 5050.
    const int64_t skip = std::max<int64_t>(0, cursor - first.offset);  // a resumed part's end
    first.offset += skip;
    first.length -= skip;
    if (first.oldOffset >= 0) first.oldOffset += skip;
    DeltaStep step{{first}};
    ++index;
    if (first.oldOffset < 0) {
      // The next fetched pieces, with the copies between them.
      int64_t bytes = storedLength(first);
      for (size_t asked = 1; asked < rangesPerRequest; ++asked) {
        size_t next = index;
        while (next < pieces.size() && pieces[next].oldOffset >= 0) ++next;
        // index has not moved past the copies just scanned, so they become steps of their own.
        // With two ranges a request, fetch, copy, fetch, copy gives one step of three pieces and
        // one of the last copy.
        if (next == pieces.size()) break;
        // Tested before the piece is added, so a request stays within the limit unless its first
        // piece alone exceeds it. Copies in between don't count.
        if (stored && bytes + storedLength(pieces[next]) > kMostStoredBatch) break;
        bytes += storedLength(pieces[next]);
        step.pieces.insert(step.pieces.end(), pieces.begin() + static_cast<ptrdiff_t>(index),
                           pieces.begin() + static_cast<ptrdiff_t>(next) + 1);
        index = next + 1;
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}
