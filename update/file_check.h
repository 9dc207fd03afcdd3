// The check phase of an update run: every listed file against its local copy,
// through the hash cache, giving the download plan.
#pragma once

#include <cstdint>
#include <vector>

#include "update/manifest.h"

struct CheckOutcome {
  std::vector<const ManifestEntry*> plan;  // entries of the manifest, in list order
  int64_t planBytes = 0;
};

// Checks every listed file (the check reporter shows the progress meanwhile);
// false when QuitRequested stopped the check. First every file's attributes
// and cache entry are looked at, reading no file (a long list in parts on
// hashThreads threads); the files whose stamp is new or changed (every file in
// a repair) are then hashed on hashThreads threads. The launcher's own entry is left to the self-update; a
// seed entry is planned only when its file is missing. The plan keeps list order.
bool CheckAllFiles(const Manifest& manifest, bool repair, int hashThreads, CheckOutcome* outcome);
