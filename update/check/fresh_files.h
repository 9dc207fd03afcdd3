// The check of the run that takes the game folder over (adoption): nothing
// that was there before is believed. Every listed file that is there is made anew
// by the launcher, so that no descriptor, handle or mapping opened before the
// run can write what the launcher then vouches for, and no link leads the
// check or the download out of the game folder.
#pragma once

#include <atomic>
#include <cstdint>

#include "update/list/manifest.h"

// Removes every link at a listed path or on the way to one (the link itself,
// never its target; each is logged) and makes a folder found a link anew, as
// an empty real folder, so that the download writes real files there. One
// query per folder of a list in order, and one per listed path.
void RemoveLinksOfListedPaths(const Manifest& manifest);

// Copies the listed file, a plain file of one name and the listed size, into
// a part of the launcher's own (a new file) while it hashes the bytes it
// reads, counting them in checkedBytes. When the digest is the listed one the
// part is moved over the old file and the cache records the new file's stamp:
// true. Otherwise the part is deleted, the old file stays as it was for the
// download to replace, and the listed size stands counted: false. A copy
// needs room for the file: on a full drive the part goes, the line
// "could not make %s anew: ..." is logged and the file is left to the
// download, whose free-space check then says how much is missing.
bool MakeAnewWhileHashing(const ManifestEntry& entry, std::atomic<int64_t>& checkedBytes);
