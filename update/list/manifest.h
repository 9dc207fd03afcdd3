// The file list: the body of manifest.signed, its entry rules and the keys in
// which the launcher compares paths.
//
// A list may hold half a million entries, so an entry is a small record: its
// path is a view of bytes that the Manifest keeps in one arena, its digest is
// 32 bytes, and the PathIndex refers to entries instead of copying them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/compact_store.h"
#include "base/json.h"
#include "update/list/game_paths.h"

// The listed "sha256". The usual 64 lowercase hexadecimal characters are kept
// as their 32 bytes; any other 64-byte text (an uppercase digest, say, which
// never matches a computed one) is kept as it stands at oddText.
struct ListedDigest {
  uint8_t bytes[32] = {};
  const char* oddText = nullptr;  // 64 bytes, or null for a lowercase hex digest
};

struct ManifestEntry {
  std::string_view path;  // as listed, UTF-8, "/" or "\" between folders
  int64_t size = 0;
  ListedDigest sha256;
  bool seed = false;      // only downloaded when missing; never checked
  // The pack object that also holds the content ("pack": [number in the
  // list's "packs", offset, length]): 1 + its number in Manifest::packs, or 0
  // when the list names none or a member outside its pack; the member is
  // packLength bytes from packOffset, one zlib stream of the content.
  uint32_t pack = 0;
  uint32_t packOffset = 0;
  uint32_t packLength = 0;
  // The chunk index's SHA-256 ("chunks"), 64 lowercase hexadecimal bytes in the
  // manifest's arena, or null when the list names no index for the file.
  const char* chunks = nullptr;
  // The size of files/<sha256>.z, the content as a zlib stream ("compressed"),
  // or 0 when the list names no such object for the file.
  int64_t compressed = 0;
  // The SHA-256 of files/<sha256>.zindex, the stored lengths of the chunks in
  // files/<sha256>.zchunks ("zchunks"), 64 lowercase hexadecimal bytes in the
  // manifest's arena, or null when the list names none (or no "chunks").
  const char* zchunks = nullptr;
  // The patches from earlier builds' contents ("patches"), one record in the
  // manifest's arena (update/list/listed_patches.h), or null when none.
  const char* patches = nullptr;
  // The SHA-256 of files/<sha256>.zoffsets, where each chunk begins in the .z
  // ("zoffsets", update/list/zoffsets.h), in the manifest's arena, or null
  // when the list names none (or no "chunks" or "compressed").
  const char* zoffsets = nullptr;
  // The SHA-256 of files/<sha256>.ctop, the top level of the chunk index
  // (update/chunk_top.h; "chunktop"), 64 lowercase hexadecimal bytes in the
  // manifest's arena, or null when the list names none (or no "chunks").
  const char* chunktop = nullptr;
};

// The digest's 32 bytes from 64 lowercase hexadecimal characters; false for
// any other text.
bool DigestFromHex(std::string_view hex, ListedDigest* digest);
// The same for a text known to be lowercase hex (a computed digest); a zero
// digest otherwise.
ListedDigest DigestFromHex(std::string_view hex);

// The listed digest as text, exactly as listed.
std::string DigestHex(const ManifestEntry& entry);

// True when the digest text equals the listed one byte for byte (an empty or
// uppercase text never equals a lowercase listed digest).
bool DigestMatches(const ManifestEntry& entry, std::string_view digestText);

// The listed files by PathKey (the lowered relative path with "\"): each key
// names the last entry listed under it. It refers to the entries of the
// vector it was built over, which must stay in place while it is used.
class PathIndex {
 public:
  PathIndex() = default;
  // Indexes the entries in order, so a later entry with the same key wins.
  explicit PathIndex(const std::vector<ManifestEntry>& entries);

  // The entry listed under the key, or null.
  const ManifestEntry* Find(std::u16string_view key) const;
  bool Contains(std::u16string_view key) const { return Find(key) != nullptr; }
  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.size() == 0; }

 private:
  const ManifestEntry* entries_ = nullptr;
  HashSlots slots_;
};

// A pack object of the store, packs/<sha256>: small contents one after the
// other, each its own zlib stream. The list names each once, in "packs"; a
// malformed element there has size 0 and holds no member.
struct PackObject {
  uint8_t sha256[32] = {};
  int64_t size = 0;
};

// The largest pack object a list may name: a pack is fetched into memory, so
// a larger one is read as holding no member.
constexpr int64_t kPackSizeLimit = 16 << 20;

// The pack's digest as 64 lowercase hexadecimal characters.
std::string PackHex(const PackObject& pack);

struct Manifest {
  std::vector<ManifestEntry> entries;  // list order, duplicates included
  std::vector<PackObject> packs;       // the list's "packs", in order
  PathIndex index;                     // by PathKey, the later entry wins
  std::string build;
  std::string note;
  int64_t created = 0;
  // Seconds since 1970 after which the list is not to be taken ("expires"),
  // or 0 when it names none.
  int64_t expires = 0;
  // The public keys the list announces for the lists after it ("nextKeys"),
  // each 128 hexadecimal characters as listed; other elements are left out.
  std::vector<std::string> nextKeys;
  // "release_at": the time (seconds since 1970) from which a list published
  // ahead of its build's release (next/manifest.signed) is installed; 0: none.
  int64_t releaseAt = 0;
  // "next_at": a next build's list is published for this time (ask for it); 0:
  // none is announced.
  int64_t nextAt = 0;
  JsonValue clean;                     // the sweep rules ("top", "dirs")
  TextArena texts;                     // the bytes of the entries' paths

  Manifest() = default;
  Manifest(Manifest&&) = default;
  Manifest& operator=(Manifest&&) = default;
  Manifest(const Manifest&) = delete;  // the entries point into texts
  Manifest& operator=(const Manifest&) = delete;
};

// Appends an entry whose path (and digest, when it is not lowercase hex) are
// copied into the manifest's arena. The digest text must be 64 bytes. A chunk
// index digest other than 64 lowercase hexadecimal characters is left out.
void AppendEntry(Manifest& manifest, std::string_view path, int64_t size,
                 std::string_view digestText, bool seed, std::string_view chunksText = {});

// The "chunks" digest as text, or empty when there is none.
std::string ChunksHex(const ManifestEntry& entry);
// The "zchunks" digest as text, or empty when there is none.
std::string ZChunksHex(const ManifestEntry& entry);
// The "zoffsets" digest as text, or empty when there is none.
std::string ZOffsetsHex(const ManifestEntry& entry);
// The "chunktop" digest as text, or empty when there is none.
std::string ChunkTopHex(const ManifestEntry& entry);

// Builds manifest.index over manifest.entries.
void IndexEntries(Manifest& manifest);

// False when the listed path would be dropped: empty, ".." anywhere (for paths
// of 2 bytes or more), a leading "/", a ":" anywhere, or not plain
// (IsPlainListedPath: an empty or "." segment, a trailing dot or space, a
// device name).
bool IsAcceptableListedPath(std::string_view path);

// Parses and accepts the body: false when it does not parse or "format" is not 1.
// The elements of "files" are read one at a time, so no tree of the whole list
// is ever built.
bool ReadManifest(const std::string& body, Manifest* manifest);

// BuildLabel ("build", two spaces and "note" when there is one) and BuildNumber
// on the status board.
void PublishBuildToBoard(const Manifest& manifest);
std::u16string BuildLabelOf(const Manifest& manifest);
