#include "update/fetch/download.h"

#include "base/counted.h"
#include "base/format.h"
#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/request_log.h"
#include "platform/fs.h"
#include "update/delta/delta_download.h"
#include "update/delta/patch_build.h"
#include "update/fetch/compressed_download.h"
#include "update/list/game_paths.h"
#include "update/parts/part_writer.h"

namespace {

constexpr int kAttempts = 3;

// DownloadFile's result for an outcome other than TryNextSource.
bool Ended(const PartOutcome& outcome, Error* error) {
  if (outcome.end == PartEnd::Failed) *error = outcome.error;
  return outcome.end == PartEnd::Placed;
}

// The raw file, resumed where a part is left: up to kAttempts attempts.
bool DownloadWhole(HttpSession& fileServer, const ManifestEntry& entry, PartWriter& writer,
                   Error* error) {
  const std::u16string requestPath = u"/files/" + Utf8ToWide(DigestHex(entry));
  const std::u16string listedPath = Utf8ToWide(entry.path);
  const Error cantWrite = NamedError(ErrorCode::CantWrite, writer.Target());
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A server that does not answer ranges is asked for the whole file.
    if (fileServer.Ranges().refusesRanges ? !writer.BeginFresh() : !writer.BeginResumed()) {
      *error = cantWrite;
      return false;
    }
    const int64_t offset = writer.Size();
    int64_t byteCount = offset;
    // A server without ranges answers the resumed request with the whole
    // content: the part starts again and keeps that body.
    HttpRequest request{.path = requestPath};
    if (offset > 0) request.ranges = {{offset, kRangeToEnd}};
    int status = GetToFile(fileServer, request,
                           {&writer.File(), &writer.Hasher(), &byteCount, &writer.Shared()},
                           entry.size, [&] { return writer.RestartWhole(); });
    writer.TakeSessionBytes(byteCount - writer.Size());

    if (RunStopRequested()) return false;

    if (status == kHttpStopped && fileServer.LastDiskFull()) {
      // Another attempt cannot fit either; the part stays for a later run.
      uint64_t free = 0;
      plat::FreeSpace(GameFolder, &free);
      LogWrite(u"download %s: the drive is full after %lld of %s (%s free)", listedPath,
               byteCount, CountedWide(entry.size, u"byte", u"bytes"),
               FormatSize(static_cast<int64_t>(free)));
      writer.Abandon(PartFate::Keep);
      *error = cantWrite;
      return false;
    }

    const bool statusOk = status == 206 || status == 200;
    if (statusOk && writer.HoldsListedContent()) return Ended(writer.Place(), error);

    if (status == kHttpTransportFailure) LogRequestFailure(fileServer);
    LogWrite(u"download %s: status %d, %lld of %s, attempt %d", listedPath, status, byteCount,
             CountedWide(entry.size, u"byte", u"bytes"), attempt);
    // A broken or stalled transfer (0) keeps what arrived, so the next attempt
    // resumes, on a new connection.
    if (!writer.Abandon(status == kHttpTransportFailure ? PartFate::Keep : PartFate::Delete)) {
      *error = cantWrite;
      return false;
    }
  }
  *error = NamedError(ErrorCode::DownloadFailed, listedPath);
  return false;
}

}  // namespace

bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, Error* error, DeltaReport* delta,
                  const std::u16string& oldCopy) {
  const std::u16string target = GameFilePath(entry.path);
  const std::u16string listedPath = Utf8ToWide(entry.path);
  if (!CreateParentFolders(target)) {
    LogWrite(u"%s is a link: nothing is written through it",
             RelativeToGameFolder(LinkOnTheWay(target)));
    *error = NamedError(ErrorCode::CantWrite, target);
    return false;
  }
  DeltaReport ownReport;
  if (!delta) delta = &ownReport;
  PartWriter writer(entry, target, sharedBytes, delta->reusedBytes);
  if (writer.BeginLeftComplete()) return Ended(writer.Place(), error);

  // From the old copy and the chunks it lacks, when the list has an index; any
  // failure falls back, once, to the whole download below.
  const std::u16string& old = oldCopy.empty() ? target : oldCopy;
  // A patch from the old copy's build first, when the list has one.
  if (WantsPatchBuild(entry, old, writer.Part())) {
    const PartOutcome patched = BuildFromPatch(fileServer, entry, old, writer);
    if (patched.end != PartEnd::TryNextSource) return Ended(patched, error);
    LogWrite(u"patch %s: %s; building without it", listedPath, patched.Why());
  }
  if (WantsDeltaBuild(entry, old)) {
    const PartOutcome built = BuildFromDelta(fileServer, entry, old, writer, delta);
    if (built.end != PartEnd::TryNextSource) return Ended(built, error);
    LogWrite(u"delta %s: %s; downloading the whole file", listedPath, built.Why());
  }

  // The compressed object first, when the list names one; a failure falls back,
  // once, to the raw file below.
  if (WantsCompressedDownload(entry, writer.Part())) {
    const PartOutcome got = FetchCompressed(fileServer, entry, writer);
    if (got.end != PartEnd::TryNextSource) return Ended(got, error);
    LogWrite(u"compressed %s: %s; downloading the raw file", listedPath, got.Why());
  }
  return DownloadWhole(fileServer, entry, writer, error);
}

bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, std::u16string* error, DeltaReport* delta,
                  const std::u16string& oldCopy) {
  Error failure;
  if (DownloadFile(fileServer, entry, sharedBytes, &failure, delta, oldCopy)) return true;
  if (failure.Failed()) *error = ErrorText(failure);
  return false;
}
