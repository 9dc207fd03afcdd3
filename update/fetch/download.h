// Bringing one listed file into place: fetched by its digest from the file
// server into "<target>.launcher-part", resumed when such a file is left,
// verified (size and SHA-256) and moved onto the target in one step, all
// through the part writer (update/part_writer.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "update/list/manifest.h"

class HttpSession;
struct DeltaReport;

// Fetched over the file server's session. At most three attempts. True: the
// target now holds exactly the listed size and digest. False: the target was
// not replaced and *error is CantWrite, CantReplace or DownloadFailed (only
// the last lets another file server help); when the download stopped
// because QuitRequested was set, error is left as it was.
// sharedBytes grows by the file's size on success; a failed attempt takes back
// what it added. When the entry names a chunk index and an old copy of at
// least 1 MiB is at the path, the file is first built from that copy and the
// chunks it lacks (update/delta_download.h), reported in *delta when given;
// any failure of that build is logged and the whole file is downloaded.
// oldCopy, when not empty, is the file the delta build reads instead of the
// one at the path (the self-update builds its ".new" from the running
// launcher).
bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, Error* error, DeltaReport* delta = nullptr,
                  const std::u16string& oldCopy = {});
// The same, with the error's text ("can't write ...", "can't replace ...",
// "download failed: ...").
bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, std::u16string* error,
                  DeltaReport* delta = nullptr, const std::u16string& oldCopy = {});
