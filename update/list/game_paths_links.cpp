// The folders on the way to a game file: the half of update/game_paths.h that
// asks the file system (the keys and paths need none of it).
#include "update/list/game_paths.h"

#include "core/process_values.h"
#include "platform/fs.h"

std::u16string LinkOnTheWay(const std::u16string& fullPath) {
  if (fullPath.compare(0, GameFolder.size(), GameFolder) != 0) return {};
  for (size_t i = GameFolder.size(); i < fullPath.size(); ++i) {
    if (fullPath[i] != u'\\') continue;
    std::u16string folder = fullPath.substr(0, i);
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(folder, &attributes)) return {};
    if (attributes.link) return folder;
  }
  return {};
}

bool CreateParentFolders(const std::u16string& fullPath) {
  for (size_t i = GameFolder.size(); i < fullPath.size(); ++i) {
    if (fullPath[i] != u'\\') continue;
    const std::u16string folder = fullPath.substr(0, i);
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(folder, &attributes)) {
      plat::CreateFolder(folder);
    } else if (attributes.link) {
      return false;  // nothing is made through a link
    }
  }
  return true;
}
