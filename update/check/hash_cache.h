// The digest cache: for every file the launcher hashed or downloaded, its
// digest with the FileStamp it had then (size, last-write time, change time
// and id: see FileStampText). While the stamp is unchanged the digest is
// trusted and the file is not read.
// Stored in launcher.cache as "stamp\tdigest\tkey\n" lines, in key order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/compact_store.h"
#include "platform/fs.h"
#include "platform/read_write_lock.h"
#include "update/list/manifest.h"

// Room for a stamp's text in the usual forms: five numbers of up to 20 digits.
inline constexpr size_t kStampTextRoom = 5 * 20 + 4;

// The cached values of one file, as launcher.cache holds them.
struct CachedDigest {
  std::string stamp;   // FileStamp text
  std::string digest;  // as hashed or listed; its form is never checked
};

// The cache by PathKey ("\" between folders, lowered). A cache of half a
// million files must cost less than its file: the keys are kept in UTF-8 in
// one arena, a usual stamp as its numbers and a usual digest (64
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
  // With a list, a record of a listed file whose key is its listed path in
  // the cache's form (ASCII, lowered, "\\" between folders) keeps the path's
  // bytes as its key and, while its digest is the listed one, the entry's
  // digest bytes, instead of copies. The list must outlive every such record:
  // ShareWithList(nullptr) empties the cache. Records made before are kept.
  void ShareWithList(const Manifest* manifest);
  size_t size() const;
  bool empty() const { return size() == 0; }
  void clear();

 private:
  struct Record {
    // Which usual stamp the numbers hold: FileStampText's, or an older
    // launcher's "size:time", which is kept so that it is saved as it was
    // read but never matches a file.
    enum class Form : uint8_t { Full, SizeAndTime };
    // The UTF-8 key, or (listedKey) a listed path whose cache form is the key.
    std::string_view key;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;
    uint64_t changeTime = 0;
    uint64_t fileIndex = 0;
    // The digest's 32 bytes: a listed entry's or the cache's own; null when
    // the record's values are odd.
    const uint8_t* digest = nullptr;
    uint32_t volume = 0;
    Form form = Form::Full;
    bool listedKey = false;
    // The stamp or the digest is not in its usual form: both are kept as
    // stored, in oddValues_.
    bool odd = false;
  };
  // These expect the lock to be held.
  void SetHeld(std::string_view key, std::string_view stamp, std::string_view digest);
  int64_t FindUtf8(std::string_view key) const;
  int64_t FindWide(std::u16string_view key) const;
  void Store(Record& record, std::string_view stamp, std::string_view digest);
  // The texts of a record; the usual forms are written into the buffers.
  std::string_view StampOf(const Record& record, char (&buffer)[kStampTextRoom]) const;
  std::string_view DigestOf(const Record& record, char (&buffer)[64]) const;
  // The key in UTF-8; a listed key is written into the buffer.
  std::string_view KeyOf(const Record& record, std::string& buffer) const;
  // "stamp\tdigest" of an odd record (it always holds the tab), else empty.
  std::string_view OddValuesOf(const Record& record) const;
  bool KeyIs(const Record& record, std::string_view key) const;
  // The listed path whose cache form is the key, or empty.
  std::string_view ListedKeyFor(std::string_view key) const;
  // 32 bytes equal to these: the listed entry's when they are its digest.
  const uint8_t* KeptDigest(std::string_view key, const uint8_t (&bytes)[32]);

  mutable plat::ReadWriteLock lock_;
  std::vector<Record> records_;
  HashSlots slots_;  // records by the hash of their UTF-8 key
  TextArena texts_;
  const Manifest* list_ = nullptr;
  // The values of the few odd records, by record number.
  std::unordered_map<uint32_t, std::string_view> oddValues_;
};

// Lives for the whole process and only grows.
extern DigestCache HashCache;

// While it lives, HashCache shares keys and digests with the run's list
// (DigestCache::ShareWithList); at its end the cache is emptied, as the run
// saved it, so that nothing of it refers to the list any longer.
class CacheSharesList {
 public:
  explicit CacheSharesList(const Manifest& manifest) { HashCache.ShareWithList(&manifest); }
  ~CacheSharesList() { HashCache.ShareWithList(nullptr); }
  CacheSharesList(const CacheSharesList&) = delete;
  CacheSharesList& operator=(const CacheSharesList&) = delete;
};

// "%llu:%llu:%llu:%llu:%llu" of the size, the last-write time, the change time
// (both in 100-ns units since 1601), the volume and the file's number there
// (plat::FileAttributes). An ordinary user may put a file's size and last-write
// time back after changing it, but not the change time (Linux) nor the id: a
// file replaced by another, or changed through a name of it elsewhere, does
// not keep its stamp. An older launcher's stamp was "%llu:%llu" (size and time
// only); it is kept as read and never matches.
std::u16string FileStamp(const plat::FileAttributes& attributes);
std::string FileStampText(const plat::FileAttributes& attributes);  // the same in UTF-8
// The stamp of an open file, from its handle (File::Facts).
std::string FileStampText(const plat::OpenFileFacts& facts);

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
