// The patches an entry lists ("patches"): for a large file, zstd frames made
// by the publisher that turn the content of an earlier build at the same path
// (the base) into this one, stored as files/<sha256>.from-<base sha256>.zst.
// Each element is {"from": base digest, "size": the patch's bytes, "sha256":
// the patch's digest}; the list's signature covers them.
//
// An entry keeps them as one record in the manifest's arena (ManifestEntry::
// patches): a count byte, then per patch its base digest, its digest (32
// bytes each) and its size (8 bytes, little-endian).
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

struct Manifest;
struct ManifestEntry;

// At most this many patches of an entry are kept; later ones are ignored.
constexpr size_t kMostListedPatches = 8;

struct ListedPatch {
  uint8_t from[32] = {};
  uint8_t sha256[32] = {};
  int64_t size = 0;
};

// Reads an entry's "patches" into the arena record of its last entry; a
// malformed element (a digest not of 64 lowercase hexadecimal characters, a
// size not above 0) is left out, and so is a member that is no array.
void ReadListedPatches(const JsonValue& patches, Manifest& manifest);

size_t PatchCount(const ManifestEntry& entry);
// The i-th patch (i < PatchCount).
ListedPatch PatchAt(const ManifestEntry& entry, size_t i);

// 64 lowercase hexadecimal characters.
std::string HexOf32(const uint8_t bytes[32]);

// The store object's name below files/: "<sha256>.from-<base sha256>.zst".
std::string PatchObjectName(const std::string& contentHex, const std::string& baseHex);
