// A delta's chunks as byte ranges of files/<sha256>.z (update/list/zoffsets.h):
// the compressed chunks' executor (update/delta/delta_zchunks.cpp) fetches
// them, and each run is inflated with the content before it as context.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "net/http_session.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/delta/delta_download.h"
#include "update/delta/delta_executor.h"
#include "update/delta/listed_object.h"
#include "update/list/chunk_index.h"
#include "update/list/game_paths.h"
#include "update/list/zchunk_index.h"
#include "update/list/zoffsets.h"
#include "update/parts/part_writer.h"

namespace {

constexpr size_t kWindowBytes = 32 * 1024;

// The part's last bytes, at most a deflate window; false when it cannot be read.
bool PartTail(PartWriter& writer, std::string* tail) {
  const int64_t size = writer.Size();
  // A part of 100000 bytes gives from 67232 and a tail of 32768 bytes; a part of 5000 bytes gives
  // from 0 and a tail of all 5000. An empty part leaves the tail empty and is no failure, as the
  // content's first run has nothing before it.
  const int64_t from = std::max<int64_t>(0, size - static_cast<int64_t>(kWindowBytes));
  tail->assign(static_cast<size_t>(size - from), '\0');
  if (tail->empty()) return true;
  plat::File part;
  if (!part.Open(writer.Part(), plat::OpenMode::ReadSequential) || !part.Seek(from)) return false;
  size_t filled = 0;
  // One read may bring less than was asked for, so reading goes on until the tail is full. An end
  // of file before that counts as a failure: a short tail would give the inflater the wrong
  // context.
  while (filled < tail->size()) {
    const int64_t n = part.Read(&(*tail)[filled], tail->size() - filled);
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

// The record holds the first digestBytes bytes of a SHA-256, so no more than these are compared;
// digestBytes must not exceed 32.
bool SameDigestBytes(const std::string& chunk, const ChunkRecord& record, uint8_t digestBytes) {
  Sha256Hasher hasher;
  hasher.Feed(chunk.data(), chunk.size());
  uint8_t digest[32];
  return LowerHexToBytes(hasher.FinishHex(), digest) &&
         std::memcmp(digest, record.digest, digestBytes) == 0;
}

// The chunk offsets, when their digest holds and they fit the index and the .z.
bool FetchZOffsets(DeltaBuild& b, const ChunkIndex& index, ZChunkIndex* offsets,
                   std::u16string* problem) {
  std::string bytes;
  const int fault = FetchListedObject(b, u".zoffsets", ZOffsetsLimit(index.chunks.size()),
                                      ZOffsetsHex(b.entry), &bytes);
  if (fault != 0) {
    *problem = fault == kWrongDigest ? std::u16string(u"the chunk offsets have the wrong digest")
                                     : FormatWide(u"no chunk offsets (status %d)", fault);
    return false;
  }
  if (!ParseZOffsets(bytes, index, b.entry.compressed, offsets)) {
    *problem = u"the chunk offsets do not fit the chunk index";
    return false;
  }
  return true;
}

}  // namespace

// Needs the part to end exactly where the run's content begins, and in to stand at the run's first
// stored byte. RestoreStep sees to both by taking the pieces in order and reading the scratch file
// straight through.
bool RestoreStreamRun(DeltaBuild& b, const StoredChunks& chunks, const ChunkSpan& span,
                      plat::File& in, Error* problem) {
  std::string tail;
  if (!PartTail(b.writer, &tail)) {
    *problem = NamedError(ErrorCode::CantReadTemporary);
    return false;
  }
  // One inflater serves the whole run, because a chunk's deflate data may refer back into the
  // chunks before it. The tail stands in for the content before the run, which was copied or
  // restored earlier and not inflated here.
  InflateStage inflate(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
  std::vector<uint8_t> stored;
  std::string chunk;
  for (size_t c = span.first; c < span.end; ++c) {
    const ChunkRecord& record = chunks.index.chunks[c];
    stored.resize(chunks.zindex.chunks[c].length);
    if (in.Read(stored.data(), stored.size()) != static_cast<int64_t>(stored.size())) {
      *problem = NamedError(ErrorCode::CantReadTemporary);
      return false;
    }
    chunk.clear();
    // The limit is for the running total, not for this chunk alone: with OutputCount at 7000, a
    // record of 5000 bytes gets the limit 12000.
    const int64_t limit = inflate.OutputCount() + record.length;
    const InflateStage::Outcome outcome =
        inflate.Push(stored.data(), stored.size(), limit, [&](const uint8_t* made, size_t n) {
          chunk.append(reinterpret_cast<const char*>(made), n);
          return true;
        });
    // Only the content's last chunk ends the stream.
    const bool last = c + 1 == chunks.index.chunks.size();
    const bool fits = last ? outcome == InflateStage::Outcome::Ended
                           : outcome == InflateStage::Outcome::More;
    // Length and digest are checked before the chunk is written, so a bad chunk never reaches the
    // part, whose end becomes the context of the next run.
    if (!fits || chunk.size() != record.length ||
        !SameDigestBytes(chunk, record, chunks.index.params.digestBytes)) {
      *problem = NotDelivered(FormatWide(u"chunk %zu does not restore to its %s", c + 1,
                                         CountedWide(record.length, u"byte", u"bytes")));
      return false;
    }
    if (!b.writer.Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())) {
      *problem = NamedError(ErrorCode::CantWriteTemporary);
      return false;
    }
  }
  return true;
}

// True means that *outcome is settled, even when it names the next source; false means that the
// other ways of building from the delta may still be tried.
bool TryCompressedObjectRanges(DeltaBuild& b, const ChunkIndex& index,
                               const std::vector<DeltaPiece>& planned, const LinkCost& link,
                               bool multiRange, PartOutcome* outcome) {
  ZChunkIndex offsets;
  std::u16string problem;
  if (FetchZOffsets(b, index, &offsets, &problem)) {
    ChunkStarts starts = StartsOf(index, offsets);
    // The starts count from the beginning of the deflate data, but the .z file has a zlib header
    // before it. They are shifted before the pieces are planned, so that the plan and the ranges
    // asked for both use offsets in the file.
    for (int64_t& at : starts.stored) at += kZlibHeaderBytes;
    const int most = multiRange ? static_cast<int>(kMostRangesPerRequest) : 1;
    StoredChunks chunks{index, offsets, starts, PlanStoredPieces(planned, starts, link, most),
                        b.contentPath + u".z", ScratchPath(b.writer.Part())};
    // Makes RestoreStep hand each run to RestoreStreamRun; these chunks are stretches of one
    // stream and can't be restored each on its own.
    chunks.oneStream = true;
    int64_t fetchBytes = 0, runs = 0;
    for (const DeltaPiece& piece : chunks.pieces) {
      if (piece.oldOffset >= 0) continue;
      fetchBytes += StoredBytes(piece, starts).length;
      ++runs;
    }
    // Rounded up: 9 runs at 4 a request make 3 requests.
    const int64_t requests = (runs + most - 1) / most;
    if (WholeIsFaster(fetchBytes, requests, 1, b.entry.compressed, link)) {
      *outcome = PartOutcome::TryNextSource(
          FormatWide(u"a whole download is faster (%s to fetch in %s)", FormatSize(fetchBytes),
                     CountedWide(requests, u"request", u"requests")));
      return true;
    }
    *outcome = BuildFromStoredChunks(b, chunks, multiRange);
    // A placed file or a stop ends the search here. Any other end keeps its reason for the log
    // line below and returns false.
    if (outcome->end != PartEnd::TryNextSource) return true;
    problem = outcome->Why();
  }
  LogWrite(u"delta %s: ranges of the compressed file: %s; trying the other ways",
           Utf8ToWide(b.entry.path), problem);
  return false;
}
