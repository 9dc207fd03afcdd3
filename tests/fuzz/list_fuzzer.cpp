// libFuzzer target: the file list reader takes any body without crashing,
// whole or piece by piece exactly the bodies a parse of the whole tree takes, and
// every path it keeps, and every path the entry rules accept, gives a key that
// names one plain file inside the game folder: no empty, "." or ".." folder
// name, no trailing dot or space, no ":" and no device name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "core/process_values.h"
#include "update/list/manifest.h"
#include "update/list/manifest_stream.h"
#include "update/list/plain_path.h"

namespace {

void CheckKey(std::string_view listed) {
  const std::u16string key = PathKey(listed);
  if (key.empty() || key.find(u':') != std::u16string::npos) std::abort();
  size_t start = 0;
  for (;;) {
    const size_t end = key.find(u'\\', start);
    const std::u16string segment = key.substr(start, end == std::u16string::npos ? end : end - start);
    if (segment.empty() || segment == u"." || segment == u"..") std::abort();
    if (segment.back() == u'.' || segment.back() == u' ') std::abort();
    if (IsWindowsDeviceName(WideToUtf8(segment))) std::abort();
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SetLauncherPath(u"C:\\Games\\Vorand\\VorandLauncher.exe");
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The bytes as one listed path.
  if (IsAcceptableListedPath(text)) CheckKey(text);

  // The bytes as a list body: read whole, and as they would arrive in pieces,
  // it is taken exactly when a parse of the whole tree takes it.
  Manifest manifest;
  const bool read = ReadManifest(text, &manifest);
  JsonValue tree;
  const bool whole = JsonParse(text, tree) && tree.Member("format").kind == JsonKind::Number &&
                     tree.Member("format").AsInt64() == 1;
  if (read != whole) std::abort();
  ListStream stream(0);
  const size_t piece = size % 7 + 1;
  for (size_t at = 0; at < size; at += piece) stream.Feed(text.data() + at, std::min(piece, size - at));
  Manifest streamed;
  if (stream.Finish(&streamed) != read) std::abort();
  if (read && streamed.entries.size() != manifest.entries.size()) std::abort();
  if (!read) return 0;
  if (manifest.index.size() > manifest.entries.size()) std::abort();
  for (const ManifestEntry& entry : manifest.entries) {
    if (!IsAcceptableListedPath(entry.path) || DigestHex(entry).size() != 64) std::abort();
    CheckKey(entry.path);
    if (!manifest.index.Contains(PathKey(entry.path))) std::abort();
  }
  return 0;
}
