// The executor of raw ranges (update/delta_executor.h).
#include <algorithm>
#include <functional>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "net/request_log.h"
#include "update/delta/delta_download.h"
#include "update/delta/delta_executor.h"
#include "update/delta/old_copy.h"
#include "update/fetch/range_answer.h"
#include "update/fetch/range_cost.h"
#include "update/parts/part_writer.h"

namespace {

constexpr int kRangeAttempts = 3;

// One raw build's state besides DeltaBuild.
struct RangeRun {
  DeltaBuild& build;
  const std::vector<DeltaPiece>& planned;
  std::vector<DeltaPiece> pieces;  // merged for the way ranges are asked for
  size_t most = 1;                 // ranges a request
  int breaks = 0;                  // requests for several ranges that broke off
  Error problem;                   // none while all is well
  bool deletePart = false;
};

// Once the server takes fewer ranges a request than the pieces were planned
// for, the steps left may cost more than the file whole: the compressed
// object (the part then deleted, so that it is taken) or the raw rest after
// the part (resumed). True, with the reason, when one of them is faster.
bool WholeNowFaster(RangeRun& run, const std::vector<DeltaStep>& steps) {
  DeltaBuild& b = run.build;
  int64_t bytes = 0, requests = 0;
  for (const DeltaStep& step : steps) {
    if (!step.Fetches()) continue;
    ++requests;
    for (const DeltaPiece& piece : step.pieces) bytes += piece.oldOffset < 0 ? piece.length : 0;
  }
  const int64_t rest = b.entry.size - b.writer.Size();
  const bool compressed = b.entry.compressed > 0 && b.entry.compressed < rest;
  if (requests == 0 ||
      !WholeIsFaster(bytes, requests, 1, compressed ? b.entry.compressed : rest,
                     LinkSeenBy(b.session)))
    return false;
  run.problem = NotDelivered(WholeIsFasterText(bytes, requests));
  run.deletePart = compressed;
  b.wholeIsFaster = true;
  return true;
}

// One fetched piece as a range of its own; a transfer that breaks off goes on
// from where it stopped, up to three attempts.
bool FetchPiece(RangeRun& run, const DeltaPiece& piece) {
  DeltaBuild& b = run.build;
  int64_t first = piece.offset;
  const int64_t last = piece.offset + piece.length - 1;
  for (int attempt = 1;; ++attempt) {
    const int64_t wanted = last - first + 1;
    int64_t received = 0;
    const int result =
        GetRangesToFile(b.session, {.path = b.contentPath, .ranges = {{first, last}}},
                        {&b.writer.File(), &b.writer.Hasher(), &received, &b.writer.Shared()});
    b.writer.TakeSessionBytes(received);
    b.report.fetched += received;
    if (RunStopRequested()) return false;
    const RangeAnswer answer = ReadRangeAnswer(result, received, wanted);
    if (answer == RangeAnswer::Complete || (answer == RangeAnswer::Broken && received == wanted)) {
      run.problem = Error();  // an earlier attempt's
      return true;
    }
    if (answer == RangeAnswer::Whole) {
      run.problem = NotDelivered(u"the server answered a range request with 200");
      run.deletePart = true;
      return false;
    }
    if (answer == RangeAnswer::Stopped) {
      run.problem = NamedError(ErrorCode::CantWriteTemporary);
      return false;
    }
    run.problem = NotDelivered(RangeStatusText(result, received, wanted));
    if (result == 206) {
      run.deletePart = received > wanted;  // more than asked for: the part is no prefix any more
      return false;
    }
    if (answer != RangeAnswer::Broken || attempt == kRangeAttempts) return false;
    // Broken off: what came is a prefix of the piece, so the rest is asked for.
    LogWrite(u"delta %s: %s, attempt %d", Utf8ToWide(b.entry.path), ErrorText(run.problem),
             attempt);
    first += received;
  }
}

enum class RequestEnd { Done, FewerAtATime, Again, Failed };

// The step's fetched pieces in one request, the copies between them put
// between the parts by the old copy's stage.
RequestEnd FetchRequest(RangeRun& run, const DeltaStep& step) {
  DeltaBuild& b = run.build;
  std::vector<RangeSpan> ranges;
  int64_t wanted = 0;
  for (const DeltaPiece& piece : step.pieces) {
    if (piece.oldOffset >= 0) continue;
    ranges.push_back({piece.offset, piece.offset + piece.length - 1});
    wanted += piece.length;
  }
  BetweenPartsStage between(step, b.old, b.writer);
  int64_t received = 0;
  const int result =
      GetRangesToFile(b.session, {.path = b.contentPath, .ranges = ranges},
                      {&b.writer.File(), &b.writer.Hasher(), &received, &b.writer.Shared()},
                      std::ref(between));
  b.writer.TakeSessionBytes(received);
  b.report.fetched += received;
  if (between.Failed()) run.problem = between.Problem();
  if (RunStopRequested() || between.Failed()) return RequestEnd::Failed;
  const std::u16string path = Utf8ToWide(b.entry.path);
  switch (ReadRangeAnswer(result, received, wanted)) {
    case RangeAnswer::Complete: return RequestEnd::Done;
    case RangeAnswer::Whole:
      if (b.session.Ranges().refusesRanges) {
        run.problem = NotDelivered(u"the server answered a range request with 200");
        run.deletePart = true;
        return RequestEnd::Failed;
      }
      [[fallthrough]];
    case RangeAnswer::OneRange:
      LogWrite(u"delta %s: the server answers several ranges in one request with %s; asking for "
               u"one range at a time",
               path, SeveralRangesAnswer(result));
      run.most = 1;
      return RequestEnd::FewerAtATime;
    case RangeAnswer::FewerParts:
      run.most = std::max<size_t>(1, RangesReceived(ranges, received));
      LogWrite(u"delta %s: the server answers %zu of %zu ranges in one request; asking for %zu "
               u"at a time",
               path, run.most, ranges.size(), run.most);
      return RequestEnd::FewerAtATime;
    case RangeAnswer::BadParts:
      LogWrite(u"delta %s: %s; asking for one range at a time", path, b.session.LastFailure());
      run.most = 1;
      return RequestEnd::FewerAtATime;
    case RangeAnswer::Stopped:
      run.problem = NamedError(ErrorCode::CantWriteTemporary);
      return RequestEnd::Failed;
    case RangeAnswer::Wrong:
      run.problem = NotDelivered(RangeStatusText(result, received, wanted));
      run.deletePart = result == 206;  // a 206 of other bytes than asked: the part is no prefix
      return RequestEnd::Failed;
    case RangeAnswer::Broken:
      run.problem = NotDelivered(RangeStatusText(result, received, wanted));
      if (++run.breaks >= kRangeAttempts) return RequestEnd::Failed;
      LogRequestFailure(b.session);
      LogWrite(u"delta %s: %s, attempt %d", path, ErrorText(run.problem), run.breaks);
      return RequestEnd::Again;
  }
  return RequestEnd::Failed;
}

// Every step from the part's end on; false (problem set, unless quitting)
// when the build cannot go on.
bool RunSteps(RangeRun& run) {
  PartWriter& writer = run.build.writer;
  std::vector<DeltaStep> steps = PlanDeltaSteps(run.pieces, writer.Size(), run.most);
  for (size_t s = 0; s < steps.size();) {
    const DeltaStep& step = steps[s];
    if (!step.Fetches()) {
      if (!run.build.old.CopyInto(writer, step.pieces.front(), &run.problem)) return false;
      ++s;
      continue;
    }
    if (step.pieces.size() == 1) {
      if (!FetchPiece(run, step.pieces.front())) return false;
      ++s;
      continue;
    }
    bool fewer = false;
    switch (FetchRequest(run, step)) {
      case RequestEnd::Done:
        ++s;
        continue;
      case RequestEnd::FewerAtATime:
        fewer = true;
        run.pieces = MergeDeltaPieces(run.planned, LinkSeenBy(run.build.session),
                                      static_cast<int>(run.most));
        break;
      case RequestEnd::Again: break;
      case RequestEnd::Failed: return false;
    }
    // The rest from where the part ends now.
    run.problem = Error();
    steps = PlanDeltaSteps(run.pieces, writer.Size(), run.most);
    if (fewer && WholeNowFaster(run, steps)) return false;
    s = 0;
  }
  return true;
}

}  // namespace

DeltaStep FirstFetches(const DeltaStep& step, size_t fetches) {
  DeltaStep first;
  for (const DeltaPiece& piece : step.pieces) {
    if (piece.oldOffset < 0 && fetches-- == 0) break;
    first.pieces.push_back(piece);
  }
  return first;
}

PartOutcome BuildFromRanges(DeltaBuild& build, const std::vector<DeltaPiece>& planned,
                            std::vector<DeltaPiece> pieces, bool multiRange) {
  PartWriter& writer = build.writer;
  if (!build.old.Open(build.oldPath))
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantReadOldFile));
  if (!writer.BeginResumed()) {
    build.old.Close();
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  }
  const size_t most = multiRange ? build.session.Ranges().mostRanges : 1;
  RangeRun run{build, planned, std::move(pieces), most, 0, Error(), false};
  RunSteps(run);
  build.old.Close();
  if (RunStopRequested()) return PartOutcome::Stopped();
  if (!run.problem.Failed()) {
    PartOutcome placed = writer.Commit(u"the built file has the wrong digest");
    if (placed.end != PartEnd::TryNextSource) return placed;
    run.problem = placed.error;
    run.deletePart = true;
  }
  writer.Abandon(run.deletePart ? PartFate::Delete : PartFate::Keep);
  return PartOutcome::TryNextSource(run.problem);
}
