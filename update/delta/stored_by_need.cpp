#include "update/delta/stored_by_need.h"

#include <algorithm>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "update/delta/delta_executor.h"
#include "update/delta/index_by_need.h"
#include "update/list/chunk_index.h"
#include "update/list/chunk_top.h"
#include "update/list/manifest.h"
#include "update/list/zchunk_index.h"

namespace {

constexpr int64_t kZIndexHeaderBytes = 16;

// The first chunk of each group, and one more: the end.
std::vector<size_t> GroupStarts(const ChunkTop& top) {
  std::vector<size_t> starts{0};
  for (const ChunkGroup& group : top.groups) starts.push_back(starts.back() + group.chunks);
  return starts;
}

// Stored lengths for a group not fetched: each chunk 1 byte and a share of
// the rest by its length, so that they add up to the group's stored bytes
// (at least one a chunk) exactly and the groups after it start where they do.
void GuessGroup(const ChunkIndex& index, size_t first, size_t end, uint64_t stored,
                ZChunkIndex* zindex) {
  uint64_t raw = 0;
  for (size_t c = first; c < end; ++c) raw += index.chunks[c].length;
  const uint64_t rest = stored - (end - first);
  uint64_t given = 0;
  for (size_t c = first; c < end; ++c) {
    uint64_t length = 1 + rest * index.chunks[c].length / std::max<uint64_t>(raw, 1);
    if (c + 1 == end) length = stored - given;
    zindex->chunks[c] = StoredChunk{static_cast<uint32_t>(length), false};
    given += length;
  }
}

// The groups that the fetched pieces of a stored plan lie in, with
// neighbours also a neighbour each side.
std::vector<bool> GroupsTouched(const std::vector<DeltaPiece>& pieces, const ChunkStarts& starts,
                                const std::vector<size_t>& groupStarts, bool neighbours) {
  const size_t groups = groupStarts.size() - 1;
  std::vector<bool> touched(groups, false);
  for (const DeltaPiece& piece : pieces) {
    if (piece.oldOffset >= 0) continue;
    const ChunkSpan span = ChunksOf(piece, starts);
    const auto groupOf = [&](size_t chunk) {
      return static_cast<size_t>(std::upper_bound(groupStarts.begin(), groupStarts.end(), chunk) -
                                 groupStarts.begin()) - 1;
    };
    const size_t first = groupOf(span.first), last = groupOf(span.end - 1);
    const size_t from = neighbours && first > 0 ? first - 1 : first;
    const size_t to = neighbours ? last + 1 : last;
    for (size_t g = from; g <= to && g < groups; ++g) touched[g] = true;
  }
  return touched;
}

// Reads one group's entries into zindex; false when they are not its chunks'.
bool ReadGroup(const std::string& bytes, const ChunkIndex& index, size_t first, size_t end,
               const ChunkGroup& group, ZChunkIndex* zindex) {
  size_t at = 0;
  uint64_t stored = 0;
  for (size_t c = first; c < end; ++c) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= bytes.size() || shift > 28) return false;
      const uint8_t byte = static_cast<uint8_t>(bytes[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    const bool raw = value & 1;
    const uint64_t length = value >> 1;
    if (length == 0 || (raw ? length != index.chunks[c].length : length >= index.chunks[c].length))
      return false;
    zindex->chunks[c] = StoredChunk{static_cast<uint32_t>(length), raw};
    stored += length;
  }
  return at == bytes.size() && stored == group.storedBytes;
}

}  // namespace

bool FetchStoredLengthsByNeed(DeltaBuild& b, const ChunkTop& top, const ChunkIndex& index,
                              const std::vector<DeltaPiece>& planned, const LinkCost& link,
                              int rangesPerRequest, ZChunkIndex* zindex) {
  if (!top.storedLengths) return false;
  const std::u16string path = Utf8ToWide(b.entry.path);
  const auto whole = [&](const std::u16string& why) {
    LogWrite(u"delta %s: stored lengths by need: %s; fetching them whole", path, why);
    return false;
  };
  const std::vector<size_t> groupStarts = GroupStarts(top);
  ZChunkIndex guessed;
  guessed.chunks.resize(index.chunks.size());
  for (size_t g = 0; g < top.groups.size(); ++g) {
    GuessGroup(index, groupStarts[g], groupStarts[g + 1], top.groups[g].storedBytes, &guessed);
    guessed.objectSize += static_cast<int64_t>(top.groups[g].storedBytes);
  }
  const ChunkStarts guess = StartsOf(index, guessed);
  const std::vector<bool> touched =
      GroupsTouched(PlanStoredPieces(planned, guess, link, rangesPerRequest), guess, groupStarts,
                    true);

  std::vector<ByteRange> ranges;
  int64_t offset = kZIndexHeaderBytes;
  for (size_t g = 0; g < top.groups.size(); ++g) {
    if (touched[g]) ranges.push_back({offset, top.groups[g].zindexBytes});
    offset += top.groups[g].zindexBytes;
  }
  const std::vector<ByteRange> merged = MergeRanges(ranges, link, rangesPerRequest);
  std::string fetched;
  std::u16string problem;
  if (!FetchRangesToMemory(b, b.contentPath + u".zindex", merged,
                           static_cast<size_t>(std::max(1, rangesPerRequest)), &fetched, &problem))
    return whole(problem);
  // Each touched group's entries, out of the merged ranges in order.
  ZChunkIndex made = guessed;
  size_t range = 0;
  int64_t rangeStart = 0;  // where merged[range] begins in fetched
  offset = kZIndexHeaderBytes;
  for (size_t g = 0; g < top.groups.size(); ++g) {
    const ChunkGroup& group = top.groups[g];
    if (touched[g]) {
      while (merged[range].end() <= offset) rangeStart += merged[range++].length;
      const std::string bytes = fetched.substr(
          static_cast<size_t>(rangeStart + offset - merged[range].offset), group.zindexBytes);
      if (!ReadGroup(bytes, index, groupStarts[g], groupStarts[g + 1], group, &made))
        return whole(FormatWide(u"group %d does not fit its chunks", static_cast<int>(g + 1)));
    }
    offset += group.zindexBytes;
  }
  // The build's own plan over the lengths made must stay in the groups fetched.
  const ChunkStarts starts = StartsOf(index, made);
  const std::vector<bool> needed = GroupsTouched(
      PlanStoredPieces(planned, starts, link, rangesPerRequest), starts, groupStarts, false);
  size_t count = 0;
  for (size_t g = 0; g < top.groups.size(); ++g) {
    count += touched[g] ? 1 : 0;
    if (needed[g] && !touched[g])
      return whole(FormatWide(u"group %d was not fetched", static_cast<int>(g + 1)));
  }
  LogWrite(u"delta %s: stored lengths by need: %d of %d groups, %s of %s", path,
           static_cast<int>(count), static_cast<int>(top.groups.size()),
           FormatSize(static_cast<int64_t>(fetched.size())), FormatSize(offset));
  *zindex = std::move(made);
  return true;
}
