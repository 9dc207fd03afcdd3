// Bringing one listed file into place: fetched by its digest from the file
// server into "<target>.launcher-part", resumed when such a file is left,
// verified (size and SHA-256) and moved onto the target in one step, all
// through the part writer (update/part_writer.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fs.h"
#include "update/manifest.h"

class HttpSession;
class Sha256Hasher;
struct DeltaReport;

// Fetched over the file server's session. At most three attempts. True: the target now holds exactly the listed size
// and digest. False: the target was not replaced and *error holds "can't write
// ...", "can't replace ..." or "download failed: ..."; when the download
// stopped because QuitRequested was set, error is left as it was.
// sharedBytes grows by the file's size on success; a failed attempt takes back
// what it added. When the entry names a chunk index and an old copy of at
// least 1 MiB is at the path, the file is first built from that copy and the
// chunks it lacks (update/delta_download.h), reported in *delta when given;
// any failure of that build is logged and the whole file is downloaded.
// oldCopy, when not empty, is the file the delta build reads instead of the
// one at the path (the self-update builds its ".new" from the running
// launcher).
bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, std::u16string* error,
                  DeltaReport* delta = nullptr, const std::u16string& oldCopy = {});

// Moves a verified temporary file onto the target, waiting a while for a
// program that holds the target; false with *error "can't replace ..." when
// it stays.
bool PutPartInPlace(const std::u16string& part, const std::u16string& target,
                    std::u16string* error);

// Feeds the bytes already in a temporary file to the hasher, in 1 MiB blocks;
// their count (0 when there is no such file). Only a regular file with one
// name, owned by the administrators and shorter than the whole file
// (listedSize) is resumed, its size compared before a byte is read; anything
// else at the name is removed (never followed), the hasher starts afresh and
// the count is 0.
int64_t ResumePart(const std::u16string& part, int64_t listedSize,
                   std::unique_ptr<Sha256Hasher>& hasher);

// Opens the temporary file to go on writing: with offset 0 as a new file
// (whatever has the name is removed first), otherwise the resumed part, only
// while it is still a file of the launcher's own holding offset bytes.
bool OpenPartForWriting(const std::u16string& part, int64_t offset, plat::File& file);
