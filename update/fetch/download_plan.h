// Fetching an update run's download plan over several connections at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "update/fetch/range_cost.h"
#include "update/list/manifest.h"

class ContentOnDisk;
class HttpSession;
class RateLimit;

struct PlanDownloadOptions {
  int connections = 1;             // 1 to 16
  std::u16string address;          // the file server, for the extra connections
  // Further file servers, tried in order for a file the first cannot give
  // (update/file_sources.h); empty: the first alone, as ever.
  std::vector<std::u16string> mirrors;
  std::u16string proxy;  // HttpSession::proxy of the sessions the plan opens
  int timeoutMs = 0;     // HttpSession::timeoutMs of those sessions (tests)
  RateLimit* rateLimit = nullptr;  // shared by every connection; null: no limit
  // Bytes taken from files already on the disk (copies of whole files, the
  // old copies of delta builds); when given, the downloads end with the line
  // "%s taken from files already in the game folder, %s from the file server"
  // if any file was copied.
  std::atomic<int64_t>* reusedBytes = nullptr;
  // Contents of the plan that lie elsewhere in the game folder, copied from
  // there rather than fetched (update/content_on_disk.h); null: none.
  ContentOnDisk* onDisk = nullptr;
  // The manifest's packs (update/pack_download.h): entries of the plan that
  // name one are fetched from it, several to a request; null: every file on
  // its own.
  const std::vector<PackObject>* packs = nullptr;
  LinkCost link;  // what a request and a byte cost, for how packs are fetched
};

// Downloads the plan with DownloadFile (from the mirrors in turn where the file
// server fails a file), over the file server's session and, with more
// than one connection, over sessions of its own on threads of their own (each
// session stays on its thread). Files start in plan order; "updated %s" lines
// (each followed by "delta %s: %s reused, %s fetched" for a file built from
// its old copy) are written, and finished files recorded in the hash cache, in
// plan order too, each as soon as every file before it is done or failed. The first
// failure starts no further download; those running finish. A file listed
// twice is never fetched by two connections at once. True when every
// file is in place; otherwise *error holds the text of the failed file that
// comes first in the plan (left as it was when QuitRequested stopped that file).
// With one connection it is the plain loop over the plan on the given session.
// With packs, the files that share a pack are one piece of work, fetched by
// one connection in one request ("pack %s: ..." in the log) and put in place
// one by one; a file whose member fails is downloaded on its own from the
// sources, and a request that fails leaves each of its files to that. A file
// listed twice in the plan, or with a temporary file left, is never fetched
// from a pack.
bool DownloadPlanFiles(HttpSession& fileServer, const std::vector<const ManifestEntry*>& plan,
                       const PlanDownloadOptions& options, std::atomic<int64_t>& downloaded,
                       std::u16string* error);

// Connections worth opening: at most one per file, and under a rate limit at
// most one per 16 KiB/s of it, so that no connection sits idle long enough for
// the server to give up on it.
int PlanConnectionCount(int connections, size_t planFiles, int64_t rateBytesPerSecond);
