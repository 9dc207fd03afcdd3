// Fetching a listed file as its compressed object (files/<sha256>.z, a zlib
// stream of the content) into "<target>.launcher-part", decoded as it
// arrives. The listed size and SHA-256 of the content decide, as for the raw
// file; anything that goes wrong leaves the raw download to do the work.
#pragma once

#include <atomic>
#include <string>

#include "update/manifest.h"

class HttpSession;

enum class CompressedResult {
  Built,     // the temporary file holds exactly the listed size and digest
  Fallback,  // why says what went wrong; the raw file is to be downloaded
  Quit,      // QuitRequested was set; the temporary file stays for a later run
};

// Whether to try: the list names a compressed object and no temporary file is
// left to resume (a resume goes on from raw bytes).
bool WantsCompressedDownload(const ManifestEntry& entry, const std::u16string& part);

// One attempt. sharedBytes grows with every content byte written; a fallback
// takes back what it added. A temporary file is kept only after a broken
// transfer: what came is the content's start, and the raw download resumes
// from its end.
CompressedResult FetchCompressed(HttpSession& fileServer, const ManifestEntry& entry,
                                 const std::u16string& part, std::atomic<int64_t>& sharedBytes,
                                 std::u16string* why);
