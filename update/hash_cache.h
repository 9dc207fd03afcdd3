// The digest cache: for every file the launcher hashed or downloaded, its
// digest with the FileStamp (size and last-write time) it had then. While the
// stamp is unchanged the digest is trusted and the file is not read.
// Stored in launcher.cache as "stamp\tdigest\tkey\n" lines, in key order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/compact_store.h"
#include "platform/fs.h"
#include "update/manifest.h"

// The cached values of one file, as launcher.cache holds them.
struct CachedDigest {
  std::string stamp;   // FileStamp text
  std::string digest;  // as hashed or listed; its form is never checked
};

// The cache by PathKey ("\" between folders, lowered). A cache of half a
// million files must cost less than its file: the keys are kept in UTF-8 in
// one arena, a usual stamp as its two numbers and a usual digest (64
// lowercase hexadecimal characters) as its 32 bytes; any other stamp or digest
// is kept as it stands.
//
// The cache owns its lock: any thread may look up or set entries at any time
// (the check's lookers and hashers, the plan's connections), and no caller
// passes a lock in. Lookups share the lock; a change holds it alone.
class DigestCache {
 public:
  struct Line {
    std::string_view key;     // UTF-8
    std::string_view stamp;   // valid while the line is visited
    std::string_view digest;
  };

  // The stamp and digest cached for the key, if any.
  std::optional<CachedDigest> Find(std::u16string_view key) const;
  // True when the key is cached with the stamp of these attributes; digest
  // then holds the cached digest. Allocates nothing but the digest's text.
  bool FindCurrent(std::u16string_view key, const plat::FileAttributes& attributes,
                   std::string* digest) const;
  // Inserts the key or replaces both of its values.
  void Set(std::u16string_view key, std::string_view stamp, std::string_view digest);
  // The same with the key in UTF-8.
  void SetUtf8Key(std::string_view key, std::string_view stamp, std::string_view digest);
  // Every entry in the order of the UTF-16 units of the keys (launcher.cache's order).
  void ForEachInKeyOrder(const std::function<void(const Line&)>& visit) const;
  // Room for this many keys, so that filling the cache makes no copies of it.
  void Reserve(size_t keys);
  size_t size() const;
  bool empty() const { return size() == 0; }
  void clear();

 private:
  struct Record {
    std::string_view key;
    // "stamp\tdigest" as stored when either is not in its usual form; empty
    // (it always holds the tab otherwise) when the fields below hold them.
    std::string_view oddValues;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;
    uint8_t digest[32] = {};
  };
  // These expect the lock to be held.
  void SetHeld(std::string_view key, std::string_view stamp, std::string_view digest);
  int64_t FindUtf8(std::string_view key) const;
  int64_t FindWide(std::u16string_view key) const;
  void Store(Record& record, std::string_view stamp, std::string_view digest);
  // The texts of a record; the usual forms are written into the buffers.
  std::string_view StampOf(const Record& record, char (&buffer)[41]) const;
  std::string_view DigestOf(const Record& record, char (&buffer)[64]) const;

  mutable std::shared_mutex lock_;
  std::vector<Record> records_;
  HashSlots slots_;  // records by the hash of their UTF-8 key
  TextArena texts_;
};

// Lives for the whole process and only grows.
extern DigestCache HashCache;

// "%llu:%llu" of the size and the last-write time (100-ns units since 1601).
std::u16string FileStamp(const plat::FileAttributes& attributes);
std::string FileStampText(const plat::FileAttributes& attributes);  // the same in UTF-8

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

// Records a file that was just downloaded and verified: its current stamp with
// the listed digest. False (nothing recorded) when its attributes cannot be read.
bool RecordDownloadedFile(const ManifestEntry& entry);
