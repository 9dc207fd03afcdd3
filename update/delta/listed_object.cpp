/*
 * Fetches one small object into memory and reports success only when its SHA-256 equals the digest
 * passed in.
 */
#include "update/delta/listed_object.h"

#include "net/http_session.h"
#include "net/sha256.h"
#include "update/delta/delta_download.h"
#include "update/delta/delta_executor.h"

int FetchListedObject(DeltaBuild& b, const char16_t* suffix, size_t limit,
                      const std::string& listedDigest, std::string* bytes) {
  const int status = GetToMemory(b.session, {.path = b.contentPath + suffix}, bytes, limit);
  // Counted before the status is looked at, so whatever body came with a refused answer counts
  // too.
  b.report.fetched += static_cast<int64_t>(bytes->size());
  if (status != 200) return status;
  Sha256Hasher hasher;
  hasher.Feed(bytes->data(), bytes->size());
  return hasher.FinishHex() == listedDigest ? 0 : kWrongDigest;
}
