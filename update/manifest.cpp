// The file list: reading the body, the entry rules, and the path keys.
#include "update/manifest.h"

#include <utility>

#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "update/plain_path.h"

// Empty is tested first because front() needs a character. Refusing ":" keeps out drive letters
// ("C:x") and NTFS stream names.
bool IsAcceptableListedPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.size() >= 2 && path.find("..") != std::string_view::npos) return false;
  if (path.front() == '/') return false;
  if (path.find(':') != std::string_view::npos) return false;
  return IsPlainListedPath(path);
}

// The path goes through GameFilePath before the folder prefix is cut off. LauncherKey cuts and
// lowers in the same way, so the two must change together or their keys stop matching.
std::u16string PathKey(std::string_view listedPath) {
  std::u16string full = GameFilePath(listedPath);
  if (full.compare(0, GameFolder.size(), GameFolder) == 0) full.erase(0, GameFolder.size());
  return LowerCaseWide(std::move(full));
}

std::u16string LauncherKey() {
  std::u16string relative = LauncherPath;
  if (relative.compare(0, GameFolder.size(), GameFolder) == 0) relative.erase(0, GameFolder.size());
  return LowerCaseWide(std::move(relative));
}

bool ReadManifest(const std::string& body, Manifest* manifest) {
  JsonValue root;
  if (!JsonParse(body, root)) return false;
  const JsonValue& format = root.Member("format");
  if (format.kind != JsonKind::Number || format.AsInt64() != 1) return false;

  // Filled apart and moved out at the end, so a false return leaves the caller's manifest as it
  // was.
  Manifest result;
  result.build = root.Member("build").AsString();
  result.note = root.Member("note").AsString();
  result.created = root.Member("created").AsInt64();
  const JsonValue& clean = root.Member("clean");
  if (clean.kind == JsonKind::Object) result.clean = clean;

  const JsonValue& files = root.Member("files");
  if (files.kind == JsonKind::Array) {
    for (const JsonValue& item : files.items) {
      ManifestEntry entry;
      entry.path = item.Member("path").AsString();
      entry.size = item.Member("size").AsInt64();
      entry.sha256 = item.Member("sha256").AsString();
      entry.seed = item.Member("seed").boolValue && item.Member("seed").kind == JsonKind::Bool;
      // A bad entry is dropped alone and the rest of the list still counts; 64 is the length of a
      // SHA-256 in hex.
      if (!IsAcceptableListedPath(entry.path) || entry.sha256.size() != 64) continue;
      // The index takes its copy before the next line moves the entry away. "A.txt" and "a.txt"
      // share one key, so they give two entries but one index item.
      result.index[PathKey(entry.path)] = entry;
      result.entries.push_back(std::move(entry));
    }
  }
  *manifest = std::move(result);
  return true;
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
  // The label is built before the lock is taken; both fields change under one hold, so a reader
  // with the lock sees both new values or neither.
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.BuildLabel = std::move(label);
  Board.BuildNumber = manifest.created;
}
