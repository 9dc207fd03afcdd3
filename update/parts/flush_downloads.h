// Putting the files a run wrote on the disk before the digest cache is saved:
// the cache vouches for a file by its size and time alone, so after a power
// loss it must never name bytes that only ever reached the system's memory.
#pragma once

#include <vector>

#include "update/list/manifest.h"

// One flush of the volume that holds the game folder (on 10,000 small files
// about 25 times faster than a flush of each, see bench/flush); where the
// system refuses that (no administrator rights, a network share), each file
// of the plan that was replaced is flushed instead (one held by another
// program is waited for a while). A file that cannot be flushed is logged.
void FlushDownloadedFiles(const std::vector<const ManifestEntry*>& plan);
