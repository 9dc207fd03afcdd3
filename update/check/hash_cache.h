// The digest cache: for every file the launcher hashed or downloaded, its
// digest with the FileStamp (size and last-write time) it had then. While the
// stamp is unchanged the digest is trusted and the file is not read.
// Stored in launcher.cache as "stamp\tdigest\tkey\n" lines, in key order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/compact_store.h"
#include "platform/fs.h"
#include "platform/read_write_lock.h"
#include "update/list/manifest.h"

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

  mutable plat::ReadWriteLock lock_;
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

// Records a file that was just downloaded and verified: its current stamp with
// the listed digest. False (nothing recorded) when its attributes cannot be read.
bool RecordDownloadedFile(const ManifestEntry& entry);
