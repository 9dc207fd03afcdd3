/*
 * Makes one attempt at a listed file through its compressed object: the session inflates the body
 * into the writer's fresh part, feeding the writer's hasher, and the outcome tells the caller
 * whether to try another source.
 */
#include "update/fetch/compressed_download.h"

#include "base/counted.h"
#include "base/format.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/parts/part_writer.h"

bool WantsCompressedDownload(const ManifestEntry& entry, const std::u16string& part) {
  if (entry.compressed <= 0) return false;
  plat::FileAttributes attributes;
  return !plat::QueryAttributes(part, &attributes);
}

PartOutcome FetchCompressed(HttpSession& fileServer, const ManifestEntry& entry,
                            PartWriter& writer) {
  const std::u16string requestPath = u"/files/" + Utf8ToWide(DigestHex(entry)) + u".z";
  if (!writer.BeginFresh())
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  int64_t byteCount = 0;
  const int status = GetInflatedToFile(fileServer, {.path = requestPath},
                                       {&writer.File(), &writer.Hasher(), &byteCount,
                                        &writer.Shared()},
                                       entry.size, entry.compressed);
  writer.TakeSessionBytes(byteCount);
  // Asked before the status is looked at, so that a stopped transfer is not reported as a failed
  // source and its part is neither placed nor abandoned.
  if (RunStopRequested()) return PartOutcome::Stopped();
  if (status == 200 && writer.HoldsListedContent()) return writer.Place();

  std::u16string why;
  if (status == kHttpTransportFailure) {
    why = u"status 0 (" + fileServer.LastFailure() + u")";
  } else {
    // A 200 gets here too when the decoded content is not the listed one, so the text may read
    // "status 200, 500 of 500 bytes".
    const std::u16string& failure = fileServer.LastFailure();
    why = FormatWide(u"status %d, %lld of %s", status, static_cast<long long>(byteCount),
                     CountedWide(entry.size, u"byte", u"bytes"));
    if (!failure.empty()) why += u" (" + failure + u")";
  }
  writer.Abandon(status == kHttpTransportFailure ? PartFate::Keep : PartFate::Delete);
  return PartOutcome::TryNextSource(why);
}
