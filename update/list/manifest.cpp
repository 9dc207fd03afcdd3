// The file list: reading the body, the entry rules, and the path keys.
#include "update/list/manifest.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "update/list/game_paths.h"
#include "update/list/listed_patches.h"
#include "update/list/manifest_stream.h"
#include "update/list/plain_path.h"

bool IsAcceptableListedPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.size() >= 2 && path.find("..") != std::string_view::npos) return false;
  if (path.front() == '/') return false;
  if (path.find(':') != std::string_view::npos) return false;
  return IsPlainListedPath(path);
}

namespace {

// The entry's "pack": [number in "packs", offset, length], whole numbers;
// anything else is read as no pack. Whether the member lies inside a known
// pack is checked once the whole list is read (CheckPackMembers).
void ReadPackMember(const JsonValue& pack, ManifestEntry& entry) {
  if (pack.kind != JsonKind::Array || pack.items.size() != 3) return;
  int64_t values[3];
  for (int i = 0; i < 3; ++i) {
    if (pack.items[i].kind != JsonKind::Number) return;
    values[i] = pack.items[i].AsInt64();
    if (values[i] < 0 || values[i] > kPackSizeLimit) return;
  }
  if (values[2] == 0) return;
  entry.pack = static_cast<uint32_t>(values[0]) + 1;
  entry.packOffset = static_cast<uint32_t>(values[1]);
  entry.packLength = static_cast<uint32_t>(values[2]);
}

// The list's "packs": [{"sha256": 64 lowercase hex, "size": 1 to
// kPackSizeLimit}, ...]. An element of any other form keeps its place, with
// size 0, so that no entry naming it is taken as naming another.
std::vector<PackObject> ReadPackTable(const JsonValue& table) {
  std::vector<PackObject> packs;
  if (table.kind != JsonKind::Array) return packs;
  for (const JsonValue& item : table.items) {
    PackObject pack;
    const JsonValue& digest = item.Member("sha256");
    const JsonValue& size = item.Member("size");
    ListedDigest bytes;
    if (item.kind == JsonKind::Object && digest.kind == JsonKind::String &&
        size.kind == JsonKind::Number && DigestFromHex(digest.text, &bytes) &&
        size.AsInt64() > 0 && size.AsInt64() <= kPackSizeLimit) {
      std::copy(std::begin(bytes.bytes), std::end(bytes.bytes), pack.sha256);
      pack.size = size.AsInt64();
    }
    packs.push_back(pack);
  }
  return packs;
}

// An entry's member counts only inside a pack of the table.
void CheckPackMembers(Manifest& manifest) {
  for (ManifestEntry& entry : manifest.entries) {
    if (entry.pack == 0) continue;
    const bool inside = entry.pack <= manifest.packs.size() &&
                        static_cast<int64_t>(entry.packOffset) + entry.packLength <=
                            manifest.packs[entry.pack - 1].size;
    if (!inside) entry.pack = entry.packOffset = entry.packLength = 0;
  }
}

}  // namespace

// One element of "files": kept when its path and digest are acceptable.
void AddListedFile(const JsonValue& item, Manifest& manifest) {
  const JsonValue& path = item.Member("path");
  const JsonValue& digest = item.Member("sha256");
  const std::string_view pathText =
      path.kind == JsonKind::String ? std::string_view(path.text) : std::string_view();
  const std::string_view digestText =
      digest.kind == JsonKind::String ? std::string_view(digest.text) : std::string_view();
  if (!IsAcceptableListedPath(pathText) || digestText.size() != 64) return;
  const JsonValue& seed = item.Member("seed");
  const JsonValue& chunks = item.Member("chunks");
  AppendEntry(manifest, pathText, item.Member("size").AsInt64(), digestText,
              seed.kind == JsonKind::Bool && seed.boolValue,
              chunks.kind == JsonKind::String ? std::string_view(chunks.text) : std::string_view());
  // Any value but a positive number means no compressed object.
  const JsonValue& compressed = item.Member("compressed");
  if (compressed.kind == JsonKind::Number && compressed.AsInt64() > 0)
    manifest.entries.back().compressed = compressed.AsInt64();
  ReadPackMember(item.Member("pack"), manifest.entries.back());
  // Compressed chunks only mean something beside a chunk index.
  const JsonValue& zchunks = item.Member("zchunks");
  ListedDigest zchunksDigest;
  if (manifest.entries.back().chunks && zchunks.kind == JsonKind::String &&
      DigestFromHex(zchunks.text, &zchunksDigest)) {
    manifest.entries.back().zchunks = manifest.texts.Store(zchunks.text).data();
  }
  ReadListedPatches(item.Member("patches"), manifest);
  // Chunk offsets only mean something beside a chunk index and a .z.
  const JsonValue& zoffsets = item.Member("zoffsets");
  ListedDigest zoffsetsDigest;
  if (manifest.entries.back().chunks && manifest.entries.back().compressed > 0 &&
      zoffsets.kind == JsonKind::String && DigestFromHex(zoffsets.text, &zoffsetsDigest)) {
    manifest.entries.back().zoffsets = manifest.texts.Store(zoffsets.text).data();
  }
  const JsonValue& chunktop = item.Member("chunktop");
  ListedDigest chunktopDigest;
  if (manifest.entries.back().chunks && chunktop.kind == JsonKind::String &&
      DigestFromHex(chunktop.text, &chunktopDigest)) {
    manifest.entries.back().chunktop = manifest.texts.Store(chunktop.text).data();
  }
}

// The list's "nextKeys": strings of 128 hexadecimal characters; any other
// element is left out, and so is a key listed twice.
std::vector<std::string> ReadNextKeys(const JsonValue& keys) {
  std::vector<std::string> out;
  if (keys.kind != JsonKind::Array) return out;
  for (const JsonValue& item : keys.items) {
    if (item.kind != JsonKind::String || item.text.size() != 128 ||
        item.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      continue;
    }
    std::string key = item.text;
    for (char& c : key) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  }
  return out;
}

// Parses one value and forgets it; an array is walked element by element so
// that even a large one is never held whole.
bool SkipValue(JsonReader& reader) {
  reader.SkipSpace();
  if (reader.pos < reader.text.size() && reader.text[reader.pos] == '[') {
    return reader.ParseArrayItems([&] { return SkipValue(reader); });
  }
  JsonValue ignored;
  return reader.ParseValue(ignored);
}

bool DigestFromHex(std::string_view hex, ListedDigest* digest) {
  ListedDigest result;
  if (!LowerHexToBytes(hex, result.bytes)) return false;
  *digest = result;
  return true;
}

ListedDigest DigestFromHex(std::string_view hex) {
  ListedDigest digest;
  DigestFromHex(hex, &digest);
  return digest;
}

std::string DigestHex(const ManifestEntry& entry) {
  if (entry.sha256.oddText) return std::string(entry.sha256.oddText, 64);
  std::string text(64, '0');
  BytesToLowerHex(entry.sha256.bytes, text.data());
  return text;
}

bool DigestMatches(const ManifestEntry& entry, std::string_view digestText) {
  if (digestText.size() != 64) return false;
  if (entry.sha256.oddText) return digestText == std::string_view(entry.sha256.oddText, 64);
  char hex[64];
  BytesToLowerHex(entry.sha256.bytes, hex);
  return digestText == std::string_view(hex, 64);
}

std::string PackHex(const PackObject& pack) {
  std::string text(64, '0');
  BytesToLowerHex(pack.sha256, text.data());
  return text;
}

std::string ChunksHex(const ManifestEntry& entry) {
  return entry.chunks ? std::string(entry.chunks, 64) : std::string();
}

std::string ZChunksHex(const ManifestEntry& entry) {
  return entry.zchunks ? std::string(entry.zchunks, 64) : std::string();
}

std::string ZOffsetsHex(const ManifestEntry& entry) {
  return entry.zoffsets ? std::string(entry.zoffsets, 64) : std::string();
}

std::string ChunkTopHex(const ManifestEntry& entry) {
  return entry.chunktop ? std::string(entry.chunktop, 64) : std::string();
}

PathIndex::PathIndex(const std::vector<ManifestEntry>& entries) : entries_(entries.data()) {
  slots_.Reserve(entries.size());
  for (size_t number = 0; number < entries.size(); ++number) {
    const std::u16string key = PathKey(entries[number].path);
    // The later entry takes the slot of an earlier one with the same key.
    slots_.Put(KeyHash<char16_t>(key), static_cast<uint32_t>(number),
               [&](uint32_t earlier) { return PathKey(entries_[earlier].path) == key; });
  }
}

const ManifestEntry* PathIndex::Find(std::u16string_view key) const {
  const int64_t found = slots_.Find(KeyHash<char16_t>(key), [&](uint32_t number) {
    return PathKey(entries_[number].path) == key;
  });
  return found < 0 ? nullptr : &entries_[found];
}

void AppendEntry(Manifest& manifest, std::string_view path, int64_t size,
                 std::string_view digestText, bool seed, std::string_view chunksText) {
  ManifestEntry entry;
  entry.path = manifest.texts.Store(path);
  entry.size = size;
  if (!DigestFromHex(digestText, &entry.sha256)) {
    entry.sha256 = ListedDigest();
    entry.sha256.oddText = manifest.texts.Store(digestText.substr(0, 64)).data();
  }
  entry.seed = seed;
  // Any other form of the index digest only turns delta updates off for the file.
  ListedDigest chunks;
  if (DigestFromHex(chunksText, &chunks)) entry.chunks = manifest.texts.Store(chunksText).data();
  manifest.entries.push_back(entry);
}

void IndexEntries(Manifest& manifest) { manifest.index = PathIndex(manifest.entries); }

JsonValue* ListHeadMember(ListHead& head, std::string_view key) {
  if (key == "format") return &head.format;
  if (key == "build") return &head.build;
  if (key == "note") return &head.note;
  if (key == "created") return &head.created;
  if (key == "clean") return &head.clean;
  if (key == "packs") return &head.packs;
  if (key == "expires") return &head.expires;
  if (key == "nextKeys") return &head.nextKeys;
  if (key == "release_at") return &head.releaseAt;
  if (key == "next_at") return &head.nextAt;
  return nullptr;
}

bool CompleteManifest(ListHead& head, Manifest& result) {
  if (head.format.kind != JsonKind::Number || head.format.AsInt64() != 1) return false;
  result.build = head.build.AsString();
  result.note = head.note.AsString();
  result.created = head.created.AsInt64();
  if (head.expires.kind == JsonKind::Number && head.expires.AsInt64() > 0)
    result.expires = head.expires.AsInt64();
  result.nextKeys = ReadNextKeys(head.nextKeys);
  if (head.releaseAt.kind == JsonKind::Number) result.releaseAt = head.releaseAt.AsInt64();
  if (head.nextAt.kind == JsonKind::Number) result.nextAt = head.nextAt.AsInt64();
  if (head.clean.kind == JsonKind::Object) result.clean = std::move(head.clean);
  result.packs = ReadPackTable(head.packs);
  CheckPackMembers(result);
  IndexEntries(result);
  return true;
}

bool ReadManifest(const std::string& body, Manifest* manifest) {
  ListStream stream(body.size());
  stream.Feed(body.data(), body.size());
  return stream.Finish(manifest);
}

std::u16string BuildLabelOf(const Manifest& manifest) {
  std::u16string label = Utf8ToWide(manifest.build);
  if (!manifest.note.empty()) {
    label += u"  ";
    label += Utf8ToWide(manifest.note);
  }
  return label;
}

void PublishBuildToBoard(const Manifest& manifest) {
  std::u16string label = BuildLabelOf(manifest);
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.BuildLabel = std::move(label);
  Board.BuildNumber = manifest.created;
}
