// The check phase of an update run: every listed file against its local copy,
// through the digest cache, giving the download plan; and the check of one
// file, in the two halves that the phase runs on its threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "update/list/game_paths.h"
#include "update/list/manifest.h"

// The digest of the listed file's local copy, or empty when it is missing, of
// another size than listed, unreadable, or reached through a link on the way.
// An unchanged file (same stamp as cached) is not read and its listed size is
// added to checkedBytes; a file that is hashed (repair, not cached, stamp
// changed) adds every block read and has its cache entry set.
std::string CheckLocalFile(const ManifestEntry& entry, bool repair,
                           std::atomic<int64_t>& checkedBytes);

// CheckLocalFile in two halves, so that the files to hash can be hashed on
// several threads. The first half reads no file: it queries the attributes
// and looks the file up in the cache.
enum class LocalCopy { Unusable, Cached, ToHash };
struct LocalLook {
  // Unusable: missing, a link or reached through one, another size, a file
  // with another name
  LocalCopy copy = LocalCopy::Unusable;
  std::string digest;  // Cached: the stored digest
};
// Cached adds the listed size to checkedBytes. folders: what the calls of
// this thread found on the way so far (none: asked afresh). Safe on several
// threads at once, each with its own folders.
LocalLook LookAtLocalFile(const ManifestEntry& entry, bool repair,
                          std::atomic<int64_t>& checkedBytes, FoldersSeen* folders = nullptr);
// The second half, for ToHash: hashes the file (every block read is added to
// checkedBytes) and sets its cache entry to the digest and the stamp of the
// open file, read before its first byte (a change meanwhile changes it).
// Empty when the file does not open or is no plain file of one name.
std::string HashLocalFile(const ManifestEntry& entry, std::atomic<int64_t>& checkedBytes);

// One entry of the check that may go into the download plan, in list order.
struct CheckedFile {
  enum class State : uint8_t { InPlan, ToHash, Matches };
  const ManifestEntry* entry = nullptr;
  State state = State::InPlan;
};

struct CheckOutcome {
  std::vector<const ManifestEntry*> plan;  // entries of the manifest, in list order
  int64_t planBytes = 0;
  // Adopting: the files made anew (copied and put in place), to be put on
  // the disk before the cache vouches for them.
  std::vector<const ManifestEntry*> madeAnew;
};

// Checks every listed file (the check reporter shows the progress meanwhile);
// false when QuitRequested stopped the check. First every file's attributes
// and cache entry are looked at, reading no file (a long list in parts on
// hashThreads threads); the files whose stamp is new or changed (every file in
// a repair) are then hashed on hashThreads threads. The launcher's own entry
// is left to the self-update; a seed entry is planned only when its file is
// missing. The plan keeps list order.
//
// adopting: the run takes the folder over (update/check/fresh_files.h). A
// link at a listed path or on the way to one is removed first and the folder
// made anew; the cache is not believed, and every listed file there is is
// copied into a part of the launcher's own while it is hashed, the part put in
// its place when it holds the listed content.
bool CheckAllFiles(const Manifest& manifest, bool repair, int hashThreads, bool adopting,
                   CheckOutcome* outcome);
