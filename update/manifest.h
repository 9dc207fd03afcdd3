// The file list: the body of manifest.signed, its entry rules and the keys in
// which the launcher compares paths.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

struct ManifestEntry {
  std::string path;    // as listed, UTF-8, "/" or "\" between folders
  int64_t size = 0;
  std::string sha256;  // as listed, 64 bytes
  bool seed = false;   // only downloaded when missing; never checked
};

using PathIndex = std::map<std::u16string, ManifestEntry>;

struct Manifest {
  std::vector<ManifestEntry> entries;  // list order, duplicates included
  PathIndex index;                     // by PathKey, the later entry wins
  std::string build;
  std::string note;
  int64_t created = 0;
  JsonValue clean;                     // the sweep rules ("top", "dirs")
};

// False when the listed path would be dropped: empty, ".." anywhere (for paths
// of 2 bytes or more), a leading "/", a ":" anywhere, or not plain
// (IsPlainListedPath: an empty or "." segment, a trailing dot or space, a
// device name).
bool IsAcceptableListedPath(std::string_view path);

// Parses and accepts the body: false when it does not parse or "format" is not 1.
bool ReadManifest(const std::string& body, Manifest* manifest);

// BuildLabel ("build", two spaces and "note" when there is one) and BuildNumber
// on the status board.
void PublishBuildToBoard(const Manifest& manifest);
std::u16string BuildLabelOf(const Manifest& manifest);

// The lower-cased relative path with "\" between folders.
std::u16string PathKey(std::string_view listedPath);

// The key of the running launcher (LauncherPath without GameFolder, lowered).
std::u16string LauncherKey();
