// Building a listed file from the old copy at its path and a patch the
// publisher made against that copy's build (update/list/listed_patches.h):
// the old copy is read into memory, the patch fetched in one request and
// decoded with the old copy as its prefix into the ".launcher-part", which
// is hashed and checked like any download before it replaces the target.
#pragma once

#include <string>

#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class HttpSession;
class PartWriter;

// Whether to look at the entry's patches: it lists some, no part is left
// (a part resumes the way that made it) and the old copy is a plain file of
// one name.
bool WantsPatchBuild(const ManifestEntry& entry, const std::u16string& oldCopy,
                     const std::u16string& part);

// Placed, Failed, Stopped, or TryNextSource with why: no patch is from the
// old copy's content (its digest from the digest cache when its stamp is
// cached, else hashed as it is read), the old copy and the new content do not
// fit the memory a patch may take (update/delta/patch_format.h), the patch is
// not smaller than the compressed object, or the patch could not be fetched,
// decoded or did not give the listed content. A part begun is deleted.
PartOutcome BuildFromPatch(HttpSession& fileServer, const ManifestEntry& entry,
                           const std::u16string& oldCopy, PartWriter& writer);
