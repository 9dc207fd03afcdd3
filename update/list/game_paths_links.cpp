// The folders on the way to a game file: the half of update/game_paths.h that
// asks the file system (the keys and paths need none of it).
#include "update/list/game_paths.h"

#include <algorithm>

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

Way WayTo(const std::u16string& fullPath, FoldersSeen& seen, std::u16string* link) {
  const size_t last = fullPath.rfind(u'\\');
  if (fullPath.compare(0, GameFolder.size(), GameFolder) != 0 || last == std::u16string::npos ||
      last < GameFolder.size()) {
    return Way::Real;
  }
  // The folders this path shares with the last one found real, up to a "\".
  size_t known = GameFolder.size();
  if (seen.real.compare(0, GameFolder.size(), GameFolder) == 0) {
    const size_t common = std::min(seen.real.size(), last + 1);
    for (size_t i = GameFolder.size(); i < common && seen.real[i] == fullPath[i]; ++i) {
      if (fullPath[i] == u'\\') known = i + 1;
    }
  }
  for (size_t i = known; i <= last; ++i) {
    if (fullPath[i] != u'\\') continue;
    const std::u16string folder = fullPath.substr(0, i);
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(folder, &attributes)) {
      seen.real.assign(fullPath, 0, known);
      return Way::Missing;
    }
    if (attributes.link) {
      if (link) *link = folder;
      seen.real.assign(fullPath, 0, known);
      return Way::Link;
    }
    if (!attributes.directory) {
      seen.real.assign(fullPath, 0, known);
      return Way::Missing;
    }
    known = i + 1;
  }
  seen.real.assign(fullPath, 0, last + 1);
  return Way::Real;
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
