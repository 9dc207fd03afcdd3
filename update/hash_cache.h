// The digest cache: for every file the launcher hashed or downloaded, its
// digest with the FileStamp (size and last-write time) it had then. While the
// stamp is unchanged the digest is trusted and the file is not read.
// Stored in launcher.cache as "stamp\tdigest\tkey\n" lines, in key order.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "platform/fs.h"
#include "update/manifest.h"

struct CachedDigest {
  std::u16string stamp;  // FileStamp text
  std::string digest;    // as hashed or listed; its form is never checked
};

// By PathKey ("\" between folders, lowered); lives for the whole process and
// only grows. Touched only by the thread of the update run.
using HashCacheMap = std::map<std::u16string, CachedDigest>;
extern HashCacheMap HashCache;

// "%llu:%llu" of the size and the last-write time (100-ns units since 1601).
std::u16string FileStamp(const plat::FileAttributes& attributes);

// The cache file: GameFolder + "launcher.cache".
std::u16string HashCacheFilePath();

// Merges launcher.cache into HashCache (a later line for a key wins; entries
// missing from the file stay). A missing or unreadable file changes nothing;
// malformed lines (fewer than two tabs) are skipped.
void LoadHashCache();

// Writes all of HashCache to launcher.cache. The lines go to a temporary file
// beside it that then replaces the old one, so a crash or a full disk never
// leaves a cut cache behind. Nothing is reported on failure.
void SaveHashCache();

// The digest of the listed file's local copy, or empty when it is missing, of
// another size than listed, or unreadable. An unchanged file (same stamp as
// cached) is not read and its listed size is added to checkedBytes; a file
// that is hashed (repair, not cached, stamp changed) adds every block read and
// has its cache entry set.
std::string CheckLocalFile(const ManifestEntry& entry, bool repair,
                           std::atomic<int64_t>& checkedBytes);

// Records a file that was just downloaded and verified: its current stamp with
// the listed digest. False (nothing recorded) when its attributes cannot be read.
bool RecordDownloadedFile(const ManifestEntry& entry);
