/*
 * Packs the usable patches of the manifest's last entry into one byte string in the arena, and
 * unpacks single patches from it on request. The entry must already be appended when
 * ReadListedPatches runs, and its pointer is good only while the arena lives. The remaining
 * functions turn digests into text and object names.
 */
#include "update/list/listed_patches.h"

#include <cstring>

#include "update/list/manifest.h"

namespace {

constexpr size_t kRecordBytes = 32 + 32 + 8;

}  // namespace

void ReadListedPatches(const JsonValue& patches, Manifest& manifest) {
  if (patches.kind != JsonKind::Array) return;
  std::string record(1, '\0');
  size_t count = 0;
  for (const JsonValue& item : patches.items) {
    // Only kept elements count, so malformed ones use up none of the places.
    if (count == kMostListedPatches) break;
    const JsonValue& from = item.Member("from");
    const JsonValue& digest = item.Member("sha256");
    const JsonValue& size = item.Member("size");
    ListedDigest fromBytes, digestBytes;
    if (from.kind != JsonKind::String || digest.kind != JsonKind::String ||
        size.kind != JsonKind::Number || size.AsInt64() <= 0 ||
        !DigestFromHex(from.text, &fromBytes) || !DigestFromHex(digest.text, &digestBytes))
      continue;
    record.append(reinterpret_cast<const char*>(fromBytes.bytes), 32);
    record.append(reinterpret_cast<const char*>(digestBytes.bytes), 32);
    const uint64_t bytes = static_cast<uint64_t>(size.AsInt64());
    for (int shift = 0; shift < 64; shift += 8) record.push_back(static_cast<char>(bytes >> shift));
    ++count;
  }
  // With nothing kept, a fresh entry's pointer stays null, which PatchCount reads as 0.
  if (count == 0) return;
  record[0] = static_cast<char>(count);
  manifest.entries.back().patches = manifest.texts.Store(record).data();
}

size_t PatchCount(const ManifestEntry& entry) {
  return entry.patches ? static_cast<uint8_t>(entry.patches[0]) : 0;
}

ListedPatch PatchAt(const ManifestEntry& entry, size_t i) {
  ListedPatch patch;
  // Past the count byte: patch 1 begins at 1 + 72 = 73.
  const char* at = entry.patches + 1 + i * kRecordBytes;
  std::memcpy(patch.from, at, 32);
  std::memcpy(patch.sha256, at + 32, 32);
  uint64_t bytes = 0;
  // Highest byte first, undoing the writer's order: 2C 01 and six zeros give 0x012C = 300.
  for (int k = 7; k >= 0; --k) bytes = bytes << 8 | static_cast<uint8_t>(at[64 + k]);
  patch.size = static_cast<int64_t>(bytes);
  return patch;
}

std::string HexOf32(const uint8_t bytes[32]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(64, '0');
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

std::string PatchObjectName(const std::string& contentHex, const std::string& baseHex) {
  return contentHex + ".from-" + baseHex + ".zst";
}
