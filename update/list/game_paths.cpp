#include "update/list/game_paths.h"

#include "base/own_names.h"
#include "base/text.h"
#include "core/process_values.h"

std::u16string GameFilePath(std::string_view listedPath) {
  std::u16string path = GameFolder + Utf8ToWide(listedPath);
  for (char16_t& unit : path) {
    if (unit == u'/') unit = u'\\';
  }
  return path;
}

std::u16string RelativeKey(std::u16string relativePath) {
  return LowerCaseWide(std::move(relativePath));
}

std::u16string GameFileKey(const std::u16string& gameFilePath) {
  return RelativeKey(gameFilePath.substr(GameFolder.size()));
}

std::u16string PathKey(std::string_view listedPath) {
  return GameFileKey(GameFilePath(listedPath));
}

std::u16string LauncherKey() {
  std::u16string relative = LauncherPath;
  if (relative.compare(0, GameFolder.size(), GameFolder) == 0) relative.erase(0, GameFolder.size());
  return RelativeKey(std::move(relative));
}

std::u16string PartPath(const std::u16string& target) { return target + kPartSuffix; }

bool IsLauncherTemporary(const std::u16string& relativePath) {
  // The launcher's ".new" only when the launcher lies in the game folder itself.
  std::u16string program;
  if (!GameFolder.empty() && LauncherPath.compare(0, GameFolder.size(), GameFolder) == 0)
    program = LauncherKey();
  const OwnName* own = OwnNameOf(RelativeKey(relativePath), program);
  return own && IsTemporary(own->kind);
}
