// The executor of compressed chunks (update/delta_executor.h).
#include <algorithm>
#include <string>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/delta/delta_download.h"
#include "update/delta/delta_executor.h"
#include "update/delta/old_copy.h"
#include "update/fetch/range_answer.h"
#include "update/list/chunk_index.h"
#include "update/list/zchunk_index.h"
#include "update/parts/part_writer.h"

namespace {

constexpr int kRangeAttempts = 3;

// The stored bytes of the step's fetched pieces into the scratch file, in one
// request; false with *problem, or with *oneAtATime when the server does not
// answer several ranges at once. *given: 0 when every range came, otherwise
// the first ranges that did (the server gives no more a request).
bool FetchStored(DeltaBuild& b, const StoredChunks& chunks, const DeltaStep& step,
                 Error* problem, bool* oneAtATime, size_t* given) {
  *oneAtATime = false;
  *given = 0;
  std::vector<RangeSpan> ranges;
  int64_t wanted = 0;
  for (const DeltaPiece& piece : step.pieces) {
    if (piece.oldOffset >= 0) continue;
    const ByteRange stored = StoredBytes(piece, chunks.starts);
    ranges.push_back({stored.offset, stored.end() - 1});
    wanted += stored.length;
  }
  for (int attempt = 1;; ++attempt) {
    plat::File file;
    if (!RemoveLeftTemporary(chunks.scratch) ||
        !file.Open(chunks.scratch, plat::OpenMode::CreatePrivate)) {
      *problem = NamedError(ErrorCode::CantWriteTemporary);
      return false;
    }
    Sha256Hasher unused;  // the restored chunks are hashed, not their stored form
    // The stored bytes show on the bar while they come, and give way to the
    // restored ones once those are in the part.
    ProgressLedger stored(b.writer.Shared());
    int64_t received = 0;
    const int result = GetRangesToFile(b.session, {.path = chunks.path, .ranges = ranges},
                                       {&file, &unused, &received, &stored.Shared()});
    file.Close();
    stored.NoteCounted(received);
    stored.TakeBack();
    b.report.fetched += received;
    if (RunStopRequested()) return false;
    const RangeAnswer answer = ReadRangeAnswer(result, received, wanted);
    switch (answer) {
      case RangeAnswer::Complete: return true;
      case RangeAnswer::FewerParts:
        *given = std::max<size_t>(1, RangesReceived(ranges, received));
        LogWrite(u"delta %s: the server answers %zu of %zu ranges in one request; asking for "
                 u"%zu at a time",
                 Utf8ToWide(b.entry.path), *given, ranges.size(), *given);
        return true;
      case RangeAnswer::Stopped:
        *problem = NamedError(ErrorCode::CantWriteTemporary);
        return false;
      case RangeAnswer::Whole:
      case RangeAnswer::OneRange:
        if (ranges.size() > 1 && !b.session.Ranges().refusesRanges) {
          // Asked again one range at a time, like the raw ranges.
          LogWrite(u"delta %s: the server answers several ranges in one request with %s; asking "
                   u"for one range at a time",
                   Utf8ToWide(b.entry.path), SeveralRangesAnswer(result));
          *oneAtATime = true;
          return false;
        }
        [[fallthrough]];
      case RangeAnswer::BadParts:
        *problem = NotDelivered(answer == RangeAnswer::Whole
                                    ? u"the server answered a range request with 200"
                                    : u"the server did not answer the ranges asked for");
        return false;
      case RangeAnswer::Wrong:
      case RangeAnswer::Broken:
        *problem = NotDelivered(RangeStatusText(result, received, wanted));
        if (answer != RangeAnswer::Broken || attempt == kRangeAttempts) return false;
        LogWrite(u"delta %s: %s, attempt %d", Utf8ToWide(b.entry.path), ErrorText(*problem),
                 attempt);
        break;
    }
  }
}

// The step's pieces into the part in order: the copies from the old copy, the
// fetched ones restored chunk by chunk from the scratch file.
bool RestoreStep(DeltaBuild& b, const StoredChunks& chunks, const DeltaStep& step,
                 Error* problem) {
  plat::File in;
  if (!in.Open(chunks.scratch, plat::OpenMode::ReadSequential)) {
    *problem = NamedError(ErrorCode::CantReadTemporary);
    return false;
  }
  std::vector<uint8_t> stored;
  std::string chunk;
  for (const DeltaPiece& piece : step.pieces) {
    if (piece.oldOffset >= 0) {
      if (!b.old.CopyInto(b.writer, piece, problem)) return false;
      continue;
    }
    const ChunkSpan span = ChunksOf(piece, chunks.starts);
    if (chunks.oneStream) {
      if (!RestoreStreamRun(b, chunks, span, in, problem)) return false;
      continue;
    }
    for (size_t c = span.first; c < span.end; ++c) {
      stored.resize(chunks.zindex.chunks[c].length);
      chunk.clear();
      if (in.Read(stored.data(), stored.size()) != static_cast<int64_t>(stored.size())) {
        *problem = NamedError(ErrorCode::CantReadTemporary);
        return false;
      }
      if (!RestoreChunk(stored.data(), stored.size(), chunks.zindex.chunks[c],
                        chunks.index.chunks[c].length, &chunk)) {
        *problem = NotDelivered(
            FormatWide(u"chunk %zu does not restore to its %s", c + 1,
                       CountedWide(chunks.index.chunks[c].length, u"byte", u"bytes")));
        return false;
      }
      if (!b.writer.Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())) {
        *problem = NamedError(ErrorCode::CantWriteTemporary);
        return false;
      }
    }
  }
  return true;
}

// Once the server takes fewer ranges a request than planned for, the steps
// left may cost more than the compressed object (or the file) whole: true,
// with the reason, when they do.
bool WholeNowFaster(DeltaBuild& b, const StoredChunks& chunks, const std::vector<DeltaStep>& steps,
                    Error* problem) {
  int64_t bytes = 0, requests = 0;
  for (const DeltaStep& step : steps) {
    if (!step.Fetches()) continue;
    ++requests;
    for (const DeltaPiece& piece : step.pieces)
      if (piece.oldOffset < 0) bytes += StoredBytes(piece, chunks.starts).length;
  }
  const int64_t whole = b.entry.compressed > 0 ? b.entry.compressed : b.entry.size;
  if (requests == 0 || !WholeIsFaster(bytes, requests, 1, whole, LinkSeenBy(b.session)))
    return false;
  *problem = NotDelivered(WholeIsFasterText(bytes, requests));
  b.wholeIsFaster = true;
  return true;
}

// Every step; false (problem set, unless quitting) when the build cannot go on.
bool RunSteps(DeltaBuild& b, const StoredChunks& chunks, bool multiRange, Error* problem) {
  size_t most = multiRange ? b.session.Ranges().mostRanges : 1;
  std::vector<DeltaStep> steps = PlanDeltaSteps(chunks.pieces, 0, most, &chunks.starts);
  for (size_t s = 0; s < steps.size();) {
    const DeltaStep& step = steps[s];
    if (!step.Fetches()) {
      if (!b.old.CopyInto(b.writer, step.pieces.front(), problem)) return false;
      ++s;
      continue;
    }
    bool oneAtATime = false;
    size_t given = 0;
    if (FetchStored(b, chunks, step, problem, &oneAtATime, &given)) {
      if (!RestoreStep(b, chunks, given ? FirstFetches(step, given) : step, problem)) return false;
      if (given) {
        most = given;
        steps = PlanDeltaSteps(chunks.pieces, b.writer.Size(), most, &chunks.starts);
        if (WholeNowFaster(b, chunks, steps, problem)) return false;
        s = 0;
        continue;
      }
      ++s;
      continue;
    }
    if (!oneAtATime) return false;
    most = 1;
    steps = PlanDeltaSteps(chunks.pieces, b.writer.Size(), most, &chunks.starts);
    if (WholeNowFaster(b, chunks, steps, problem)) return false;
    s = 0;
  }
  return true;
}

}  // namespace

PartOutcome BuildFromStoredChunks(DeltaBuild& build, const StoredChunks& chunks,
                                  bool multiRange) {
  PartWriter& writer = build.writer;
  if (!build.old.Open(build.oldPath))
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantReadOldFile));
  if (!writer.BeginFresh()) {
    build.old.Close();
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  }
  Error problem;
  const bool built = RunSteps(build, chunks, multiRange, &problem);
  build.old.Close();
  plat::DeleteFile(chunks.scratch);
  if (RunStopRequested()) return PartOutcome::Stopped();
  if (built) {
    PartOutcome placed = writer.Commit(u"the built file has the wrong digest");
    if (placed.end != PartEnd::TryNextSource) return placed;
    problem = placed.error;
  }
  writer.Abandon(PartFate::Delete);
  return PartOutcome::TryNextSource(problem);
}
