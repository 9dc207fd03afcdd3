// The check phase of an update run: every listed file against its local copy,
// through the digest cache, giving the download plan; and the check of one
// file, in the two halves that the phase runs on its threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "update/list/manifest.h"

// The digest of the listed file's local copy, or empty when it is missing, of
// another size than listed, or unreadable. An unchanged file (same stamp as
// cached) is not read and its listed size is added to checkedBytes; a file
// that is hashed (repair, not cached, stamp changed) adds every block read and
// has its cache entry set.
std::string CheckLocalFile(const ManifestEntry& entry, bool repair,
                           std::atomic<int64_t>& checkedBytes);

// CheckLocalFile in two halves, so that the files to hash can be hashed on
// several threads. The first half reads no file: it queries the attributes
// and looks the file up in the cache.
enum class LocalCopy { Unusable, Cached, ToHash };
struct LocalLook {
  LocalCopy copy = LocalCopy::Unusable;  // Unusable: missing, a link, another size
  std::string digest;                    // Cached: the stored digest
  uint64_t lastWriteTime = 0;            // ToHash: as queried, for the stamp
};
// Cached adds the listed size to checkedBytes. Safe on several threads at once.
LocalLook LookAtLocalFile(const ManifestEntry& entry, bool repair,
                          std::atomic<int64_t>& checkedBytes);
// The second half, for ToHash: hashes the file (every block read is added to
// checkedBytes) and sets its cache entry to the looked-at stamp and the digest.
// Empty when the file does not open.
std::string HashLocalFile(const ManifestEntry& entry, uint64_t lastWriteTime,
                          std::atomic<int64_t>& checkedBytes);

// One entry of the check that may go into the download plan, in list order.
struct CheckedFile {
  enum class State : uint8_t { InPlan, ToHash, Matches };
  const ManifestEntry* entry = nullptr;
  uint64_t lastWriteTime = 0;  // ToHash: the stamp the hash is recorded with
  State state = State::InPlan;
};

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
