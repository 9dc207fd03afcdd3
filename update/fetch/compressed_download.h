// Fetching a listed file as its compressed object (files/<sha256>.z, a zlib
// stream of the content) into "<target>.launcher-part", decoded as it
// arrives. The listed size and SHA-256 of the content decide, as for the raw
// file; anything that goes wrong leaves the raw download to do the work.
#pragma once

#include <string>

#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class HttpSession;
class PartWriter;

// Whether to try: the list names a compressed object and no temporary file is
// left to resume (a resume goes on from raw bytes).
bool WantsCompressedDownload(const ManifestEntry& entry, const std::u16string& part);

// One attempt, into a fresh part of the writer: Placed, Failed (the target
// could not be replaced), Stopped (QuitRequested; the part stays for a later
// run) or TryNextSource with what went wrong, the raw file being next. A
// temporary file is kept only after a broken transfer: what came is the
// content's start, and the raw download resumes from its end.
PartOutcome FetchCompressed(HttpSession& fileServer, const ManifestEntry& entry,
                            PartWriter& writer);
