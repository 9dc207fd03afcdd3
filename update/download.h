// Bringing one listed file into place: fetched by its digest from the file
// server into "<target>.launcher-part", resumed when such a file is left,
// verified (size and SHA-256) and moved onto the target in one step.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "update/manifest.h"

class HttpSession;

// Suffix of the temporary file beside the target.
inline constexpr char16_t kPartSuffix[] = u".launcher-part";

// At most three attempts. True: the target now holds exactly the listed size
// and digest. False: the target was not replaced and error holds "can't write
// ...", "can't replace ..." or "download failed: ..."; when the download
// stopped because QuitRequested was set, error is left as it was.
// sharedBytes grows by the file's size on success; a failed attempt takes back
// what it added.
bool DownloadFile(HttpSession& files, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, std::u16string& error);

// Creates every missing folder between GameFolder and the last "\" of the
// full path; folders at or above GameFolder are never made. False when a
// folder on the way is a link: nothing is made through it.
bool CreateParentFolders(const std::u16string& fullPath);
