/*
 * Streams the compressed object through inflation into the temporary file, hashing and counting
 * the content on the way, and accepts it only when status, length and digest all agree.
 */
#include "update/compressed_download.h"

#include <memory>

#include "base/counted.h"
#include "base/format.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/download.h"

bool WantsCompressedDownload(const ManifestEntry& entry, const std::u16string& part) {
  if (entry.compressed <= 0) return false;
  plat::FileAttributes attributes;
  return !plat::QueryAttributes(part, &attributes);
}

CompressedResult FetchCompressed(HttpSession& fileServer, const ManifestEntry& entry,
                                 const std::u16string& part, std::atomic<int64_t>& sharedBytes,
                                 std::u16string* why) {
  const std::u16string requestPath = u"/files/" + Utf8ToWide(DigestHex(entry)) + u".z";
  plat::File file;
  if (!OpenPartForWriting(part, 0, file)) {
    *why = u"can't write the temporary file";
    return CompressedResult::Fallback;
  }
  Sha256Hasher hasher;
  int64_t byteCount = 0;
  const int status = GetInflatedToFile(fileServer, {.path = requestPath},
                                       {&file, &hasher, &byteCount, &sharedBytes}, entry.size,
                                       entry.compressed);
  // Closed before any later exit, so that no open handle stands in the way of the delete below.
  file.Close();
  // Tested before the result, since a stop may cut the transfer short; the bytes written stay
  // counted.
  if (QuitRequested.load()) return CompressedResult::Quit;
  if (status == 200 && byteCount == entry.size && DigestMatches(entry, hasher.FinishHex()))
    return CompressedResult::Built;

  // After 300 of 1000 bytes this takes 300 off, leaving the shared count without this attempt's
  // bytes.
  sharedBytes.fetch_sub(byteCount);
  if (status == kHttpTransportFailure) {
    *why = u"status 0 (" + fileServer.LastFailure() + u")";
  } else {
    const std::u16string& failure = fileServer.LastFailure();
    *why = FormatWide(u"status %d, %lld of %s", status, static_cast<long long>(byteCount),
                      CountedWide(entry.size, u"byte", u"bytes"));
    if (!failure.empty()) *why += u" (" + failure + u")";
    // After an error status or a wrong digest the bytes may not be the content's start, and a file
    // left here would be resumed from.
    plat::DeleteFile(part);
  }
  return CompressedResult::Fallback;
}
