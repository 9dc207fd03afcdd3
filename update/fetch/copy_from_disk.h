// Copying a listed file's content from another file of the game folder
// (update/content_on_disk.h) instead of fetching it: the source's bytes go into
// "<target>.launcher-part", hashed as they are written, and only the listed
// size and digest put the part in place, exactly like a download's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class ContentOnDisk;

// Copies the entry's content from the source onDisk names for it, if any,
// through the part writer: Placed ("copied %s from %s" is logged);
// TryNextSource when there is no source or the source did not give the
// content (logged): fetch it; Failed when the verified part could not replace
// the target (why says why); Stopped when QuitRequested was set (nothing is
// left behind). sharedBytes and reusedBytes (when given) grow with every byte
// copied; a copy that is not used takes them back. A source that is a link,
// another user's file, a file with more names or of another size is not read.
PartOutcome CopyFromDisk(ContentOnDisk& onDisk, const ManifestEntry& entry,
                         std::atomic<int64_t>& sharedBytes, std::atomic<int64_t>* reusedBytes);
